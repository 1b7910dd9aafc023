// Extracting a package-sized archive (TESS_BENCH_SETUP_MB megabytes in TESS_BENCH_SETUP_FILES
// files; 500 and 20000 by default), solid and non-solid, with setup's front end, bsdtar and
// 7zz (one thread). Each extraction is a child process; the counters report its peak memory.
//
//   build/bench/setup/setup_extract_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// Compresses one generated tree twice, solid and non-solid, and times three extractors unpacking
// it. The registered cases go through extract, which picks the archive, empties the output folder
// off the clock and passes a command line to run. The first call of data() builds the corpus
// before the timing loop starts; the cases then share it until its destructor deletes the scratch
// folder at exit.
extern char** environ;
namespace fs = std::filesystem;

namespace {

struct corpus {
  fs::path root;
  fs::path solid, non_solid;

  corpus() {
    const auto env = [](const char* name, long fallback) {
      const char* v = std::getenv(name);
      return v ? std::atol(v) : fallback;
    };
    const long megabytes = env("TESS_BENCH_SETUP_MB", 500), files = env("TESS_BENCH_SETUP_FILES", 20000);
    std::string templ = (fs::temp_directory_path() / "tess-bench-7z-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    const fs::path src = root / "src";
    // Text-like content (compressible as program files are), spread over nested folders.
    std::mt19937 rng(42);
    // Megabytes are decimal: the defaults give 500 * 1000000 / 20000 = 25000 bytes a file.
    const std::size_t per_file = std::size_t(megabytes) * 1000000 / std::size_t(files);
    std::string words;
    for (int i = 0; i < 4096; ++i) words += "token" + std::to_string(rng() % 5000) + (i % 12 ? ' ' : '\n');
    for (long i = 0; i < files; ++i) {
      const fs::path dir = src / ("d" + std::to_string(i % 200)) / ("e" + std::to_string(i % 7));
      fs::create_directories(dir);
      std::ofstream out(dir / ("f" + std::to_string(i) + ".txt"), std::ios::binary);
      // A start in the first half of the buffer leaves at least half of it to copy. The buffer
      // holds 4096 tokens of 7 to 10 bytes, so a piece has at least 14336 bytes unless less is
      // left, and a 25000-byte file takes one or two writes.
      for (std::size_t left = per_file; left > 0;) {
        const std::size_t start = rng() % (words.size() / 2), n = std::min(left, words.size() - start);
        out.write(words.data() + start, std::streamsize(n));
        left -= n;
      }
    }
    solid = root / "solid.7z";
    non_solid = root / "nonsolid.7z";
    // 7zz runs inside the source folder on ".", so the stored names are relative and unpack
    // straight into the output folder.
    const std::string base = "cd '" + src.string() + "' && 7zz a -bd -mx=5 ";
    std::system((base + "-ms=on '" + solid.string() + "' . >/dev/null").c_str());
    std::system((base + "-ms=off '" + non_solid.string() + "' . >/dev/null").c_str());
  }
  ~corpus() { fs::remove_all(root); }
};

corpus& data() {
  static corpus c;
  return c;
}

// Runs argv in `cwd`; returns the child's peak resident set in KiB.
long run(const std::vector<std::string>& argv, const fs::path& cwd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child changes folder before it executes, since bsdtar and 7zz get no output path and
  // unpack into the current one.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  // wait4 reports this child's usage, so an earlier, larger child does not hide it; -1 stands for
  // a signal or a non-zero exit.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

enum tool { ours, bsdtar, sevenzip };

void extract(benchmark::State& state, tool which, bool solid) {
  const fs::path archive = solid ? data().solid : data().non_solid;
  const fs::path out = data().root / "out";
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directory(out);
    state.ResumeTiming();
    long kib = -1;
    switch (which) {
      case ours:
        kib = run({TESS_SETUPHOST_PROGRAM, "extract", archive.string(), out.string()}, out);
        break;
      case bsdtar:
        kib = run({"/usr/bin/bsdtar", "-xf", archive.string()}, out);
        break;
      case sevenzip:
        kib = run({"/usr/bin/7zz", "x", "-mmt=1", "-y", archive.string()}, out);
        break;
    }
    if (kib < 0) state.SkipWithError("extraction failed");
    peak = std::max(peak, kib);
  }
  state.counters["peak_MiB"] = double(peak) / 1024.0;
  // The rate counts archive bytes, not unpacked ones, so solid and non-solid rates have different
  // bases.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(archive)));
}

}  // namespace

// Real time, because the work happens in a child whose CPU time is not this process's own.
BENCHMARK_CAPTURE(extract, setup_solid, ours, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(extract, bsdtar_solid, bsdtar, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(extract, sevenzip_solid, sevenzip, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(extract, setup_non_solid, ours, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(extract, bsdtar_non_solid, bsdtar, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(extract, sevenzip_non_solid, sevenzip, false)->Unit(benchmark::kMillisecond)->UseRealTime();
