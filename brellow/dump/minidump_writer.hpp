// Writes a process snapshot as a minidump (the MDMP container) with Linux conventions: platform
// 0x8201, the signal number as the exception code, ELF build ids in the modules' CodeView
// records, /proc files in the Linux streams. The environment is never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brellow/dump/process_snapshot.hpp"

namespace brellow::dump {

using vintrop::crash::EXCEPTION_RECORD;

// MiniDumpWithHandleData | MiniDumpWithUnloadedModules | MiniDumpWithProcessThreadData.
inline constexpr std::uint64_t dump_type_normal = 0x124;
inline constexpr std::uint64_t dump_type_full_memory = 0x126;  // + MiniDumpWithFullMemory

// A thread's stack is kept from 128 bytes below its stack pointer to its mapping's end, at most.
inline constexpr std::uint64_t max_stack_bytes = 1024 * 1024;

// The crash as the crashed program saw it.
struct crash_exception {
  std::uint32_t thread_id = 0;
  CONTEXT context{};                      // the faulting thread's registers at the fault
  std::vector<EXCEPTION_RECORD> records;  // outermost first; may be empty
};

struct dump_request {
  bool full_memory = false;
  // No memory at all: the threads' registers, the modules and the crash. What can still be
  // written of a process that ended while its memory was read.
  bool without_memory = false;
  std::optional<crash_exception> exception;
  std::u16string comment;  // written as a comment stream when not empty
  // Called after each piece of memory is copied, with the bytes copied so far (tests).
  std::function<void(std::uint64_t)> memory_progress;
};

// What writing a dump cost the writer.
struct dump_write_stats {
  std::size_t peak_buffered = 0;  // the most bytes held at once before they were written
};

// Writes the dump to `fd` (from its current start, which must be offset 0). false when a write
// failed, or when the process ended while its memory was read (snapshot.ended_while_read()): the
// file's contents are then unusable. Memory goes through a buffer of a few MiB whatever the
// dump's size.
bool write_minidump(const process_snapshot& snapshot, const dump_request& request, int fd,
                    dump_write_stats* stats = nullptr);

}  // namespace brellow::dump
