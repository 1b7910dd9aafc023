// Filling the crash hand-off section from a crash's facts. Async-signal-safe: it only copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vintrop/crash/snapshot_description.hpp"

namespace vintrop::crash {

struct crash_facts {
  std::uint64_t process_descriptor = 0;  // the crashed process as numbered in the reporter
  std::uint32_t process_id = 0;
  std::uint32_t thread_id = 0;
  const CONTEXT* context = nullptr;
  const EXCEPTION_RECORD* records = nullptr;  // in chain order, the first is the crash itself
  std::size_t record_count = 0;
};

// Writes the facts into the section (`section_size` bytes, zero-filled when created): never past
// its end, with as many records as fit and the count of those written; the fields the crashed
// program does not fill (flags, comment) stay as they are. The records' links are cleared: the
// reader chains them by their order. Returns the number of records written.
std::size_t write_snapshot_description(void* section, std::size_t section_size,
                                       const crash_facts& facts) noexcept;

}  // namespace vintrop::crash
