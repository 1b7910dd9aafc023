// The reporter's two costly steps, each beside a peer in the same run:
// - the dump (type 0x124) of a process with 50 threads, 300 mappings and 200 MiB resident,
//   beside gdb's gcore of the same process (counters: bytes written, ms);
// - the full-memory dump (type 0x126) of a process of 100 MiB (or 500 MiB: select it with
//   --benchmark_filter=/500) beside gcore of the same process, with the writer's peak resident
//   memory above its start (counter rss_growth_mib);
// - packing a dump into a cabinet (LZX, one thread), beside `gcab -cz` (MSZIP) of the same file,
//   for three kinds of dump (pack_input).
// After the run the ratios are printed: time and size of gcore over ours, and our cabinet's size
// over gcab's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "brellow/cabinet/cabinet_writer.hpp"
#include "brellow/dump/minidump_writer.hpp"
#include "platform/base/unique_fd.hpp"

// Times dump writing and cabinet packing against external tools that do the same work on the same
// target. The targets are forked children that fill memory and then pause; the ones shared between
// benchmarks are started on first use and kept, as are the files to pack, so both sides of a pair
// see the same input whichever benchmarks a filter selects. Results go into one process-wide map
// under keys such as "dump_ms" or "lzx_bytes_0". After the run main reads that map, prints a
// comparison where both sides left figures, and removes the temporary folder that holds the
// output.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The folder is made on the first call and stays the same afterwards. mkdtemp replaces the X's in
// place, so it needs the string's own writable buffer. main calls this again to find what to
// remove.
const fs::path& scratch() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "brellow-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return folder;
}

// Memory as a program's heap holds it: pointers, counters, text, zeros and some noise.
void fill_like_a_heap(std::uint8_t* p, std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes in each run, so sizes and times can be compared between
  // runs.
  std::mt19937_64 random(seed);
  // Works in blocks of 64 bytes; a tail shorter than that is left as it was.
  for (std::size_t at = 0; at + 64 <= size; at += 64) {
    // Of eight equally likely draws, two leave zeros, one writes pointers, one text, one noise and
    // three counters. The zero case writes nothing, so it counts on the memory being zero already,
    // as a fresh anonymous mapping is.
    switch (random() % 8) {
      case 0:
      case 1:
        break;  // zeros
      case 2: {
        // A 16-byte aligned value within a 16 MiB span, repeated eight times to fill the block.
        const std::uint64_t base = 0x55d0c8a00000 + (random() % 0x100000) * 16;
        for (int i = 0; i < 8; ++i) std::memcpy(p + at + i * 8, &base, 8);
        break;
      }
      case 3:
        // The text must have at least 64 characters, since that many are copied whatever its
        // length; its last two and the terminator are left out.
        std::memcpy(p + at, "serial port settings: 115200 8N1 flow none; device /dev/ttyUSB0 ok", 64);
        break;
      case 4:
        for (int i = 0; i < 64; ++i) p[at + i] = static_cast<std::uint8_t>(random());
        break;
      default:
        for (int i = 0; i < 16; ++i) {
          // The step grows with the block number: block 3 (at = 192) holds 0, 3, 6 and so on up to
          // 45.
          const std::uint32_t v = static_cast<std::uint32_t>(i * (at / 64));
          std::memcpy(p + at + i * 4, &v, 4);
        }
    }
  }
}

// The dumped process: 50 threads, 300 mappings of its own, 200 MiB resident. Ends with us.
pid_t start_dumped_process() {
  // The static initialiser forks once, however many benchmarks ask for this process.
  static pid_t pid = [] {
    const pid_t child = ::fork();
    // The parent leaves here with the pid. The child stays in the lambda for good, so it never
    // returns into the benchmark code.
    if (child != 0) return child;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::size_t resident = 200u << 20;
    auto* heap = static_cast<std::uint8_t*>(
        ::mmap(nullptr, resident, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // Filling is what makes the memory resident; mmap alone only reserves addresses.
    fill_like_a_heap(heap, resident, 1);
    // Alternating protections keep the kernel from merging neighbours.
    auto* area = static_cast<std::uint8_t*>(
        ::mmap(nullptr, 300 * 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // The write makes one page of each 64 KiB piece resident. It has to come before mprotect,
    // because the odd pieces are read-only afterwards and a write would fault.
    for (int i = 0; i < 300; ++i) {
      area[i * 65536] = 1;
      if (i % 2) ::mprotect(area + i * 65536, 65536, PROT_READ);
    }
    // With the child's main thread these make 50.
    for (int i = 0; i < 49; ++i) std::thread([] { ::pause(); }).detach();
    for (;;) ::pause();
  }();
  // The child starts its threads last, so seeing 50 tasks also means that its memory and mappings
  // are ready. The wait lasts about 5 seconds at most; on later calls the first count normally
  // ends it.
  for (int i = 0; i < 1000; ++i) {
    std::size_t threads = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
      ++threads;
    if (threads >= 50) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pid;
}

// A process holding `mib` MiB of heap-like memory, one for each size. Ends with us.
pid_t start_sized_process(int mib) {
  static std::map<int, pid_t> started;
  // The dump benchmark and its gcore peer get the same process for the same size.
  if (auto found = started.find(mib); found != started.end()) return found->second;
  // The child writes one byte once its memory is filled, and the parent waits for it, so the fill
  // stays out of the timings.
  int ready[2];
  if (::pipe(ready) != 0) std::abort();
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::size_t size = static_cast<std::size_t>(mib) << 20;
    auto* heap = static_cast<std::uint8_t*>(
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    fill_like_a_heap(heap, size, 3);
    std::memset(heap, 1, std::min<std::size_t>(size, 4096));
    (void)!::write(ready[1], "", 1);
    for (;;) ::pause();
  }
  // With the parent's copy of the write end closed, the read below returns at end of file if the
  // child dies early, instead of blocking for ever.
  tess::close_fd(ready[1]);  // the child's end
  const tess::unique_fd reader(ready[0]);
  char byte;
  (void)!::read(reader.get(), &byte, 1);
  return started[mib] = child;
}

// VmRSS or VmHWM of this process, in MiB.
double own_memory_mib(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  // Stays 0 if the file can't be opened or has no such field. The caller passes the name with its
  // colon; the number is read from one character past it and strtod skips further blanks, so a
  // line "VmRSS:" with 20480 kB gives 20 MiB.
  double kib = 0;
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
    if (std::strncmp(line, field, std::strlen(field)) == 0)
      kib = std::strtod(line + std::strlen(field) + 1, nullptr);
  if (status != nullptr) std::fclose(status);
  return kib / 1024;
}

// Call it after the loop, when the state holds the count of iterations run. The minimum of 1
// avoids a division by zero.
double ms_per_iteration(std::chrono::steady_clock::time_point start, const benchmark::State& state) {
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// The library may call a benchmark several times while it looks for an iteration count that meets
// MinTime. Each call overwrites its keys, so the last one's figures remain.
std::map<std::string, double>& figures() {
  static std::map<std::string, double> f;
  return f;
}

int run(std::vector<std::string> argv) {
  std::vector<char*> args;
  // These pointers lead into the strings of argv, which must stay unchanged until the spawn.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Returns the error number itself rather than setting errno, and does not search PATH, so the
  // first argument has to be a path.
  const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by a signal gives -1, so callers can take any value but 0 as failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint64_t write_dump(pid_t pid, bool full, const fs::path& path) {
  // Truncating matters because callers reuse the path: bytes left from a longer dump would count
  // in the size returned below.
  const tess::unique_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  brellow::dump::dump_request request;
  request.full_memory = full;
  bool ok;
  {
    // The block ends the snapshot's life before the size is read, and inside the time that callers
    // measure.
    brellow::dump::process_snapshot snapshot(pid);
    ok = brellow::dump::write_minidump(snapshot, request, fd.get());
  }
  // 0 stands for a failed dump; main checks for it before dividing by the size.
  return ok ? fs::file_size(path) : 0;
}

void BM_Dump0x124(benchmark::State& state) {
  const pid_t pid = start_dumped_process();
  const fs::path out = scratch() / "bench.dmp";
  std::uint64_t size = 0;
  // Read after the target is ready, so starting it is not counted.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) size = write_dump(pid, false, out);
  figures()["dump_ms"] = ms_per_iteration(start, state);
  state.counters["bytes"] = static_cast<double>(size);
  figures()["dump_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Dump0x124)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Runs gcore on `pid` for each iteration; returns the core's size and its ms per iteration.
std::pair<std::uint64_t, double> gcore_each_iteration(benchmark::State& state, pid_t pid) {
  const fs::path prefix = scratch() / "core";
  // gcore appends the pid to the prefix: for pid 4321 the file is core.4321.
  const fs::path core = prefix.string() + "." + std::to_string(pid);
  std::uint64_t size = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (run({"/usr/bin/gcore", "-o", prefix.string(), std::to_string(pid)}) != 0)
      state.SkipWithError("gcore failed");
    size = fs::exists(core) ? fs::file_size(core) : 0;
    // Removed so that the next iteration's size can't come from an old core. This falls within the
    // measured time.
    fs::remove(core);
  }
  state.counters["bytes"] = static_cast<double>(size);
  return {size, ms_per_iteration(start, state)};
}

void BM_GcorePeer(benchmark::State& state) {
  const auto [size, ms] = gcore_each_iteration(state, start_dumped_process());
  figures()["gcore_ms"] = ms;
  figures()["gcore_bytes"] = static_cast<double>(size);
}
// The work happens in a child process, whose CPU time the library doesn't count, so real time is
// the one that means something here.
BENCHMARK(BM_GcorePeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DumpFull(benchmark::State& state) {
  const int mib = static_cast<int>(state.range(0));
  const pid_t pid = start_sized_process(mib);
  const fs::path out = scratch() / "full-bench.dmp";
  std::uint64_t size = 0;
  double growth = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Resets the peak resident size to the current one.
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", refs);
      std::fclose(refs);
    }
    // The writer runs in this process, so its own status shows the cost. With 20 MiB resident here
    // and a peak of 26 MiB after the dump, growth is 6; the largest over the iterations is kept.
    const double before = own_memory_mib("VmRSS:");
    size = write_dump(pid, true, out);
    growth = std::max(growth, own_memory_mib("VmHWM:") - before);
  }
  const std::string key = std::to_string(mib);
  figures()["full_ms_" + key] = ms_per_iteration(start, state);
  figures()["full_bytes_" + key] = static_cast<double>(size);
  figures()["full_rss_" + key] = growth;
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["rss_growth_mib"] = growth;
  fs::remove(out);
}
BENCHMARK(BM_DumpFull)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GcoreFullPeer(benchmark::State& state) {
  const int mib = static_cast<int>(state.range(0));
  figures()["gcore_full_ms_" + std::to_string(mib)] =
      gcore_each_iteration(state, start_sized_process(mib)).second;
}
BENCHMARK(BM_GcoreFullPeer)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A full-memory dump of a process that holds `mib` MiB filled by `fill`, cut to the 8 MiB from
// `from` (a fraction of its size).
fs::path full_dump_slice(const std::string& name, std::size_t mib, void (*fill)(std::uint8_t*, std::size_t),
                         double from) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::size_t size = mib << 20;
    auto* heap = static_cast<std::uint8_t*>(
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    fill(heap, size);
    for (;;) ::pause();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const fs::path full = scratch() / (name + ".full.dmp");
  write_dump(child, true, full);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  const std::uintmax_t size = fs::file_size(full);
  // The start is held back so that 8 MiB remain after it. For a 40 MiB dump, 0.5 gives 20 MiB,
  // while 0.9 would give 36 and is cut to 32. A dump of 8 MiB or less is taken whole from 0.
  const std::uintmax_t start =
      std::min<std::uintmax_t>(static_cast<std::uintmax_t>(static_cast<double>(size) * from),
                               size > (8u << 20) ? size - (8u << 20) : 0);
  const fs::path slice = scratch() / (name + ".dmp");
  std::ifstream in(full, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(start));
  std::vector<char> bytes(std::min<std::uintmax_t>(size - start, 8u << 20));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The temporary stream closes at the end of this statement, so the slice is complete on disk
  // before its path is returned.
  std::ofstream(slice, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  fs::remove(full);
  return slice;
}

// The packed inputs: 0, the first 8 MiB of a full dump of a heap filled like a program's; 1, 8 MiB
// from the middle of a full dump of memory mostly touched but left zero; 2, a dump of type 0x124
// of the 50-thread process.
const fs::path& pack_input(int which) {
  static std::map<int, fs::path> made;
  // Both packers get the same file, and the dump is not made again when the library repeats a
  // benchmark. References into a std::map stay valid as more inputs are added.
  if (auto found = made.find(which); found != made.end()) return found->second;
  fs::path path;
  if (which == 0) {
    path = full_dump_slice(
        "heap", 8, [](std::uint8_t* p, std::size_t size) { fill_like_a_heap(p, size, 2); }, 0);
  } else if (which == 1) {
    path = full_dump_slice(
        "zeros", 32,
        [](std::uint8_t* p, std::size_t size) {
          // One page in 16 is filled, 512 of the 8192 in 32 MiB, with its offset as the seed so
          // that the pages differ. Writing a zero to the others makes them resident without
          // changing their content.
          for (std::size_t at = 0; at < size; at += 4096)
            if (at / 4096 % 16 == 0)
              fill_like_a_heap(p + at, 4096, static_cast<unsigned>(at));
            else
              p[at] = 0;
        },
        0.5);
  } else {
    path = scratch() / "default.dmp";
    write_dump(start_dumped_process(), false, path);
  }
  return made[which] = path;
}
// Indexed by the same number as pack_input, so the order here must follow its cases.
const char* const pack_input_names[] = {"heap-like", "zero-heavy", "default dump"};

void BM_PackLzx(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const fs::path in = pack_input(which);
  const fs::path out = scratch() / "lzx.cab";
  const auto start = std::chrono::steady_clock::now();
  // std::clock counts the CPU time of the whole process; beside the wall time it shows how much of
  // the packing was spent computing.
  const std::clock_t cpu_start = std::clock();
  for (auto _ : state) {
    brellow::cabinet::cabinet_writer writer;
    // The steps stop at the first failure.
    if (!writer.open(out) || !writer.add(in, in.filename().string()) || !writer.close())
      state.SkipWithError("packing failed");
  }
  const std::string key = std::to_string(which);
  figures()["lzx_ms_" + key] = ms_per_iteration(start, state);
  // Ticks to milliseconds per iteration: 4,000,000 ticks at 1,000,000 a second over 20 iterations
  // give 200 ms.
  figures()["lzx_cpu_ms_" + key] =
      1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC /
      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["in_bytes"] = static_cast<double>(fs::file_size(in));
  state.counters["bytes"] = static_cast<double>(fs::file_size(out));
  figures()["lzx_in_" + key] = static_cast<double>(fs::file_size(in));
  figures()["lzx_bytes_" + key] = static_cast<double>(fs::file_size(out));
}
// DenseRange includes both ends, so this runs inputs 0, 1 and 2.
BENCHMARK(BM_PackLzx)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_GcabMszipPeer(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const fs::path in = pack_input(which);
  const fs::path out = scratch() / "mszip.cab";
  for (auto _ : state) {
    // Does nothing on a missing file, as in the first iteration.
    fs::remove(out);
    if (run({"/usr/bin/gcab", "-cz", out.string(), in.string()}) != 0) state.SkipWithError("gcab failed");
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(out));
  figures()["mszip_bytes_" + std::to_string(which)] = static_cast<double>(fs::file_size(out));
}
BENCHMARK(BM_GcabMszipPeer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& f = figures();
  // The counts are checked first because operator[] would insert a missing key as 0, which would
  // then be printed or divided by.
  if (f.count("dump_ms") && f.count("gcore_ms") && f["dump_bytes"] > 0)
    std::printf("dump 0x124: %.1f ms, %.2f MiB; gcore %.0f ms, %.1f MiB: %.1fx faster, 1/%.0f the size\n",
                f["dump_ms"], f["dump_bytes"] / 1048576, f["gcore_ms"], f["gcore_bytes"] / 1048576,
                f["gcore_ms"] / f["dump_ms"], f["gcore_bytes"] / f["dump_bytes"]);
  for (const char* mib : {"100", "500"}) {
    const std::string key = mib;
    // The ratio is ours over gcore's, the reverse of the line above: 300 ms against 400 ms prints
    // 0.75x, and below 1 means ours is faster.
    if (f.count("full_ms_" + key) && f.count("gcore_full_ms_" + key))
      std::printf(
          "dump 0x126 of %s MiB: %.0f ms, %.1f MiB, resident +%.1f MiB; gcore %.0f ms: %.2fx its time\n", mib,
          f["full_ms_" + key], f["full_bytes_" + key] / 1048576, f["full_rss_" + key],
          f["gcore_full_ms_" + key], f["full_ms_" + key] / f["gcore_full_ms_" + key]);
  }
  for (int which = 0; which < 3; ++which) {
    const std::string key = std::to_string(which);
    if (f.count("lzx_bytes_" + key) && f.count("mszip_bytes_" + key))
      std::printf(
          "%s (%.2f MiB) packed: LZX %.1f ms (CPU %.1f ms), %.3f MiB; MSZIP (gcab -cz) %.3f MiB: %.2f of its "
          "size\n",
          pack_input_names[which], f["lzx_in_" + key] / 1048576, f["lzx_ms_" + key], f["lzx_cpu_ms_" + key],
          f["lzx_bytes_" + key] / 1048576, f["mszip_bytes_" + key] / 1048576,
          f["lzx_bytes_" + key] / f["mszip_bytes_" + key]);
  }
  // With an error code, a failed removal doesn't throw once the results are printed.
  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
  return 0;
}
