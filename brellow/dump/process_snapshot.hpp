// A snapshot of a live process for a dump: every thread seized and stopped with ptrace, its
// registers, the process's mappings, and reads of its memory while the threads stand still.
// Where tracing is refused the snapshot is reduced: mappings only, no threads, no memory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/unique_fd.hpp"
#include "vintrop/crash/snapshot_description.hpp"

namespace brellow::dump {

using vintrop::crash::CONTEXT;

// One line of /proc/<pid>/maps.
struct memory_mapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool readable = false;
  bool writable = false;
  bool executable = false;
  bool shared = false;
  std::uint64_t offset = 0;
  std::uint64_t inode = 0;
  std::string path;  // empty for anonymous memory; "[stack]", "[heap]", ... for the kernel's
  // From /proc/<pid>/smaps only:
  std::uint64_t resident_or_swapped = 0;  // bytes
  bool dont_dump = false;                 // marked so with madvise (sanitizer shadows, ...)
};

struct thread_state {
  pid_t tid = 0;
  CONTEXT context{};  // control, integer and segment registers, and the FP state when read
};

// What a snapshot holds of its process.
enum class snapshot_status {
  complete,     // the threads that stopped, their registers, the mappings and the memory
  reduced,      // tracing refused: the mappings only
  unavailable,  // the process does not exist, cannot be read, or ended while it was seized
};

// How long the seize waits for the threads to stop, all together. A thread that has not stopped
// by then is left out of the snapshot.
inline constexpr std::chrono::milliseconds stop_wait_limit{5000};

// Parses the text of /proc/<pid>/maps or /proc/<pid>/smaps; lines that do not parse are skipped.
std::vector<memory_mapping> parse_maps(std::string_view text);

class process_snapshot {
 public:
  // Seizes every thread of `pid` (threads that appear meanwhile too), interrupts them all and
  // reads their registers; they stay stopped until release(). Never throws and never waits
  // longer than stop_wait_limit, also for a process that is killed meanwhile: status() tells
  // what the snapshot holds. `after_seize` (tests) runs once every thread is seized, before the
  // waits for their stops.
  explicit process_snapshot(pid_t pid, const std::function<void()>& after_seize = {});
  ~process_snapshot();
  process_snapshot(const process_snapshot&) = delete;
  process_snapshot& operator=(const process_snapshot&) = delete;

  // Lets every thread run again (detached; a signal that stopped one is delivered). Reads of
  // memory fail from then on.
  void release() noexcept;

  pid_t pid() const noexcept { return pid_; }
  snapshot_status status() const noexcept;
  // false: tracing was refused or the process is gone; there are no threads and no memory.
  bool traced() const noexcept { return !threads_.empty(); }
  const std::vector<thread_state>& threads() const noexcept { return threads_; }
  const std::vector<memory_mapping>& mappings() const noexcept { return mappings_; }
  // The mapping that holds `address`, or null.
  const memory_mapping* mapping_at(std::uint64_t address) const noexcept;

  // Reads `size` bytes at `address`; returns how many leading bytes were read (fewer at the
  // first page that cannot be read).
  std::size_t read(std::uint64_t address, void* out, std::size_t size) const noexcept;
  // true once a read found the process gone (killed after the seize); reads fail from then on.
  bool ended_while_read() const noexcept { return ended_while_read_; }

  // A file of /proc/<pid>/ ("status", "cmdline", "auxv", "maps"); empty when unreadable or once
  // the process is seen to have ended.
  std::string proc_file(const char* name) const;

  // Checks that the mappings are sorted and disjoint (debug builds).
  void check_invariants() const;

 private:
  struct seized_thread {
    pid_t tid;
    int pending_signal;  // a signal whose delivery stop we met, handed back at release
  };

  void seize_all(const std::function<void()>& after_seize);
  void wait_for_stops();
  std::size_t read_through_file(std::uint64_t address, void* out, std::size_t size) const noexcept;

  pid_t pid_;
  std::vector<seized_thread> seized_;
  std::vector<thread_state> threads_;
  std::vector<memory_mapping> mappings_;
  tess::unique_fd mem_fd_;
  bool released_ = false;
  bool ended_ = false;  // the process ended while it was seized
  mutable bool ended_while_read_ = false;
};

}  // namespace brellow::dump
