// The reporter's dump of a crash: the crashed process seized and stopped, written as a minidump
// under a new "{GUID}.dmp" name, and let go again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "brellow/report/crash_description.hpp"

namespace brellow::report {

// Writes the dump into `folder` (owner-only permissions) and releases the crashed process's
// threads before it returns. Type 0x124, or 0x126 with `full_memory`. A process killed while its
// memory is read gets a dump of type 0x124 without memory: its threads' registers, its modules
// and the crash. Empty on failure, also for a process that is gone before; a dump that could not
// be written completely is removed. `memory_progress` (tests) is called as memory is copied.
std::filesystem::path write_crash_dump(const crash_description& crash, const std::filesystem::path& folder,
                                       const std::function<void(std::uint64_t)>& memory_progress = {});

// A new random GUID in its braced upper-case form.
std::string new_guid_text();

}  // namespace brellow::report
