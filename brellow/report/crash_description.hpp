// What the crash reporter takes from the hand-off section, read with every count and length
// checked against the bytes that are there: the section is written by another process.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vintrop/crash/snapshot_description.hpp"

namespace brellow::report {

using vintrop::crash::CONTEXT;
using vintrop::crash::EXCEPTION_RECORD;

struct crash_description {
  std::uint64_t process_handle = 0;  // a pidfd of the crashed process, in the reporter
  std::uint32_t process_id = 0;
  std::uint32_t thread_id = 0;
  CONTEXT context{};
  bool full_memory = false;
  bool send_without_asking = false;
  std::vector<EXCEPTION_RECORD> records;  // at most as many as the section holds
  std::u16string comment;                 // up to its first NUL, at most 260 characters
};

// nullopt when the section is smaller than its fixed part (1792 bytes). A record count beyond
// what the section holds is cut to what it holds.
std::optional<crash_description> read_crash_description(std::span<const std::uint8_t> section);

}  // namespace brellow::report
