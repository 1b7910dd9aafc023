// Installing a package-sized tree (10 000 files of 8 KiB and 20 of 20 MiB; TESS_BENCH_SETUP_SCALE
// divides the counts) with the install actions under the journal, beside `cp -a` of the same
// extracted tree; rolling the install back; and the uninstall beside `rm -rf`.
//
//   build/bench/setup/bench_setup_install --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "setup/engine/install_actions.hpp"
#include "setup/engine/install_journal.hpp"

// Times installing, rolling back and removing one generated tree, with plain cp and rm as
// yardsticks. The journaled cases take their actions from install_queue, built once before the
// loop; the others start a child through run. Each iteration calls reset with the timer stopped,
// and whatever a case needs in place, such as a tree to remove, is also made before the timer
// resumes. The first data() call creates the corpus, which is deleted at exit.
extern char** environ;
namespace fs = std::filesystem;

namespace {

struct corpus {
  fs::path root, source, target, journals;
  std::vector<fs::path> folders, files;

  corpus() {
    const char* scale_text = std::getenv("TESS_BENCH_SETUP_SCALE");
    // Zero, a negative number or text that is no number counts as 1, which keeps the divisions
    // below defined.
    const long scale = scale_text ? std::max(1L, std::atol(scale_text)) : 1;
    std::string templ = (fs::temp_directory_path() / "tess-bench-install-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    source = root / "extracted";
    target = root / "installed";
    journals = root / "journals";
    std::mt19937 rng(7);
    std::string block(8192, '\0');
    for (char& c : block) c = char(rng());
    for (long i = 0; i < 10000 / scale; ++i) {
      const fs::path rel = fs::path("d" + std::to_string(i % 100)) / ("f" + std::to_string(i));
      fs::create_directories(source / rel.parent_path());
      std::ofstream(source / rel, std::ios::binary) << block;
      files.push_back(rel);
    }
    std::string big(1 << 20, '\0');
    for (char& c : big) c = char(rng());
    // The + 1 keeps at least one big file: scale 1 makes 20 / 1 + 1 = 21 of them, scale 100 makes
    // 0 + 1 = 1.
    for (long i = 0; i < 20 / scale + 1; ++i) {
      const fs::path rel = fs::path("big") / ("b" + std::to_string(i));
      fs::create_directories(source / rel.parent_path());
      std::ofstream out(source / rel, std::ios::binary);
      for (int m = 0; m < 20; ++m) out << big;
      files.push_back(rel);
    }
    // The iterator yields a folder before its contents, so parents come ahead of children here and
    // in the queue.
    for (const auto& entry : fs::recursive_directory_iterator(source))
      if (entry.is_directory()) folders.push_back(fs::relative(entry.path(), source));
  }
  ~corpus() { fs::remove_all(root); }

  setup::action_queue install_queue() const {
    setup::action_queue queue;
    queue.add(setup::create_directory_action(target));
    for (const auto& f : folders) queue.add(setup::create_directory_action(target / f));
    for (const auto& f : files) queue.add(setup::copy_file_action(source / f, target / f));
    return queue;
  }
};

corpus& data() {
  static corpus c;
  return c;
}

// True only for a child that started and exited with 0. posix_spawn does not search PATH, so
// argv[0] must be a full path.
bool run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The target must be gone before cp runs: with an existing folder, cp -a would create
// installed/extracted inside it. The sync writes out what earlier steps left dirty, which could
// otherwise be charged to the next timed part.
void reset() {
  fs::remove_all(data().target);
  fs::remove_all(data().journals);
  ::sync();
}

void install_with_journal(benchmark::State& state) {
  const auto queue = data().install_queue();
  for (auto _ : state) {
    state.PauseTiming();
    reset();
    state.ResumeTiming();
    std::string log;
    if (setup::run_install_queue(queue, data().journals, "Bench", log) != S_OK)
      state.SkipWithError("install failed");
  }
}

void copy_with_cp(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    reset();
    state.ResumeTiming();
    if (!run({"/bin/cp", "-a", data().source.string(), data().target.string()}))
      state.SkipWithError("cp failed");
    ::sync();  // the install's commit makes its files durable too
  }
}

// Only the undoing is timed. The journal is begun and the queue executed by hand, without
// run_install_queue, so that the journal object is at hand for the rollback.
void rollback(benchmark::State& state) {
  const auto queue = data().install_queue();
  for (auto _ : state) {
    state.PauseTiming();
    reset();
    std::string log;
    std::unique_ptr<setup::install_journal> journal;
    setup::install_journal::begin(data().journals, "Bench", log, journal);
    queue.execute(*journal, log);
    state.ResumeTiming();
    if (journal->rollback(log) != S_OK) state.SkipWithError("rollback failed");
  }
}

// The untimed install fills created, from which uninstall_queue makes the removal; no_failure is
// passed to reach that last parameter. The removal then runs through run_install_queue like an
// install.
void uninstall(benchmark::State& state) {
  const auto queue = data().install_queue();
  for (auto _ : state) {
    state.PauseTiming();
    reset();
    std::string log;
    std::vector<std::string> created;
    setup::run_install_queue(queue, data().journals, "Bench", log, setup::action_queue::no_failure, &created);
    const auto removal = setup::uninstall_queue(created);
    state.ResumeTiming();
    if (setup::run_install_queue(removal, data().journals, "Bench", log) != S_OK)
      state.SkipWithError("uninstall failed");
  }
}

void remove_with_rm(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    reset();
    run({"/bin/cp", "-a", data().source.string(), data().target.string()});
    ::sync();
    // The copy is synced before the clock starts, so rm does not pay for writing it; the sync
    // after rm is timed, as in copy_with_cp.
    state.ResumeTiming();
    if (!run({"/bin/rm", "-rf", data().target.string()})) state.SkipWithError("rm failed");
    ::sync();
  }
}

}  // namespace

BENCHMARK(install_with_journal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(copy_with_cp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rollback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(uninstall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(remove_with_rm)->Unit(benchmark::kMillisecond)->UseRealTime();
