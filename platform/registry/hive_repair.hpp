// A hive file that could not be read whole, found and set right at a program's start: damaged
// records and a damaged header are skipped and the file is kept aside as it was, then rewritten
// from the records that read; a file that is no hive (or a folder or link in its place) is moved
// aside and a new hive begins. Nothing is kept aside when nothing was wrong.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/base/api.hpp"
#include "platform/registry/registry.hpp"

TESS_API_BEGIN

namespace tess::registry {

struct hive_repair {
  std::filesystem::path file;  // the hive file
  // Why it was not read whole: ERROR_REGISTRY_CORRUPT for damaged records or a file that is no
  // hive (`unreadable`), ERROR_ACCESS_DENIED for a folder or link in its place, or what reading it
  // failed with. ERROR_SUCCESS when it read whole.
  DWORD read_error = ERROR_SUCCESS;
  bool unreadable = false;           // nothing of it could be read
  bool newer_version = false;        // a hive of a later version, left as it is
  std::uint64_t lost_records = 0;    // records skipped: damaged, or continuing a damaged one's key
  bool damaged_header = false;       // its header was damaged, the records after it read
  std::filesystem::path kept_as;     // where the file that was not read whole is kept
  DWORD keep_error = ERROR_SUCCESS;  // why it could not be kept aside (it is then left as it is)
};

// Reads the hive of `root` (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE) under its exclusive lock and
// sets it right as above. Returns the error that still keeps the hive from being read:
// ERROR_SUCCESS once it reads (whole, repaired, or new).
LSTATUS repair_hive(HKEY root, hive_repair& out);

}  // namespace tess::registry

TESS_API_END
