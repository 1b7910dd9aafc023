// The start of a single-file setup whose package is TESS_BENCH_SETUP_START_MB megabytes (80 by
// default): from launching the file until its working copy has read the package's configuration
// (the package requires a newer system, so the run ends there), for the file `setuphost pack`
// writes and for the same package appended LZMA-compressed, beside `7zz x` of each appended
// archive and the packing itself.
//
//   build/bench/setup/bench_setup_single_file_start --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "setup/engine/payload.hpp"

namespace fs = std::filesystem;

namespace {

// Gives the exit status of the command, or -1 when the shell did not exit normally or could not be
// started.
int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keeps the shell from splitting a path at spaces; the path itself must hold no single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Holds two single-file setups and, for each, the archive inside it, so that 7zz unpacks the same
// bytes the setup carries. The constructor also sets the environment that later children inherit,
// so data() has to be called before a setup is started.
struct corpus {
  fs::path root, package, stored, lzma, stored_archive, lzma_archive;

  corpus() {
    const char* v = std::getenv("TESS_BENCH_SETUP_START_MB");
    const long megabytes = v ? std::atol(v) : 80;
    std::string templ = (fs::temp_directory_path() / "tess-bench-start-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    // Setup's folders of its own, and no window.
    for (const char* d : {"config", "data", "state", "runtime", "machine"}) fs::create_directory(root / d);
    // The XDG base directory specification wants the runtime folder open to its owner alone, mode
    // 0700.
    fs::permissions(root / "runtime", fs::perms::owner_all);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::setenv("TESSALINE_MACHINE_ROOT", (root / "machine").c_str(), 1);
    ::setenv("TESS_DISPLAY", "headless", 1);

    // The package: its configuration, icon and an archive of incompressible product files.
    package = root / "package";
    fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", package);
    std::ifstream in(package / "config.ini");
    std::string config((std::istreambuf_iterator<char>(in)), {});
    // The requirement goes in right after the first line: a newline at index 8 puts it at 9.
    // Without a newline, npos + 1 wraps to 0 and it goes to the front.
    config.insert(config.find('\n') + 1, "RequiredOSVersion=9999\n");
    std::ofstream(package / "config.ini", std::ios::trunc) << config;
    const fs::path files = root / "files";
    fs::create_directory(files);
    {
      // The inner scope closes the stream, so product.bin is fully written before 7zz reads it.
      std::ofstream out(files / "product.bin", std::ios::binary);
      std::mt19937_64 rng(7);
      std::string block(1 << 20, '\0');
      for (long i = 0; i < megabytes; ++i) {
        // Each step replaces 8 bytes in place, 131072 draws for a 1 MiB block with no remainder.
        // Every block is drawn afresh, so the compressor finds no copy of an earlier one.
        for (std::size_t j = 0; j < block.size(); j += 8) {
          const std::uint64_t r = rng();
          block.replace(j, 8, reinterpret_cast<const char*>(&r), 8);
        }
        out << block;
      }
    }
    const fs::path inner = package / "{5B1D1C77-3B7F-4E55-9B4A-4A7B5A2B1C01}.7z";
    // 7zz a adds to an archive that exists, so a copied one goes first; removing an absent file is
    // no error.
    fs::remove(inner);
    shell("cd " + quoted(files) + " && 7zz a -bd -mx=5 " + quoted(inner) + " . >/dev/null");

    // The file setuphost writes, and the former form: the package LZMA-compressed again.
    stored = root / "setup-stored";
    shell("'" TESS_SETUPHOST_PROGRAM "' pack '" TESS_SETUP_PROGRAM "' " + quoted(package) + " " +
          quoted(stored));
    stored_archive = root / "stored.7z";
    cut_archive(stored, stored_archive);
    lzma_archive = root / "lzma.7z";
    shell("cd " + quoted(package) + " && 7zz a -bd -mx=5 -m0=LZMA " + quoted(lzma_archive) + " . >/dev/null");
    lzma = root / "setup-lzma";
    append_package(lzma_archive, lzma);
  }
  ~corpus() { fs::remove_all(root); }

  // Copies the range from begin up to, not including, end: 1000 and 5000 give 4000 bytes. The
  // package must be found and its end known, since both are dereferenced.
  static void cut_archive(const fs::path& single, const fs::path& archive) {
    const auto region = setup::find_appended_package(single);
    std::ifstream in(single, std::ios::binary);
    in.seekg(std::streamoff(region->begin));
    std::string bytes(std::size_t(*region->end - region->begin), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    std::ofstream(archive, std::ios::binary) << bytes;
  }

  // The program, the archive and the trailer naming it.
  static void append_package(const fs::path& archive, const fs::path& single) {
    fs::copy_file(TESS_SETUP_PROGRAM, single);
    // Taken before anything is appended, the program's size is the offset at which the archive
    // begins.
    const std::uint64_t offset = fs::file_size(single), size = fs::file_size(archive);
    std::ofstream out(single, std::ios::binary | std::ios::app);
    std::ifstream in(archive, std::ios::binary);
    out << in.rdbuf();
    out.write(setup::payload_magic, 8);
    // Both numbers go out as 8 bytes, lowest first, so 300 becomes 2C 01 and six zeros; with the 8
    // magic bytes the trailer has 24.
    for (const std::uint64_t value : {offset, size})
      for (int i = 0; i < 8; ++i) out.put(char(value >> (8 * i)));
  }
};

corpus& data() {
  static corpus c;
  return c;
}

void start(benchmark::State& state, bool lzma) {
  const fs::path single = lzma ? data().lzma : data().stored;
  for (auto _ : state) {
    // Status 5 is the expected end of the run, so even 0 counts as a failure.
    if (shell(quoted(single) + " --allow-parallel -silent 2>/dev/null") != 5)
      state.SkipWithError("setup failed");
  }
  // The rate is over the whole file, program and trailer included, while extract_7zz counts the
  // archive alone.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(single)));
}

void extract_7zz(benchmark::State& state, bool lzma) {
  const fs::path archive = lzma ? data().lzma_archive : data().stored_archive;
  const fs::path out = data().root / "out";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    if (shell("7zz x -bd -y -o" + quoted(out) + " " + quoted(archive) + " >/dev/null") != 0)
      state.SkipWithError("7zz failed");
  }
  // Gives back the disk space of the last extraction before the next case.
  fs::remove_all(out);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(archive)));
}

void pack(benchmark::State& state) {
  const fs::path out = data().root / "packed";
  for (auto _ : state) {
    if (shell("'" TESS_SETUPHOST_PROGRAM "' pack '" TESS_SETUP_PROGRAM "' " + quoted(data().package) + " " +
              quoted(out)) != 0)
      state.SkipWithError("pack failed");
  }
  fs::remove(out);
}

}  // namespace

BENCHMARK_CAPTURE(start, stored, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(extract_7zz, stored, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(start, lzma, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(extract_7zz, lzma, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pack)->Unit(benchmark::kMillisecond)->UseRealTime();
