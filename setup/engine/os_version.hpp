// The system version as setup judges it: major × 100 + minor, the build, and the release
// thresholds the wizard and the requirements speak of; and GUIDs as setup writes them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/guid.hpp"
#include "platform/base/os_version.hpp"

namespace setup {

struct os_version_info {
  bool at_least_win7 = false;   // version ≥ 601
  bool at_least_win8 = false;   // ≥ 602
  bool at_least_win81 = false;  // ≥ 603
  bool at_least_win10 = false;  // ≥ 1000
  bool is_win11 = false;        // ≥ 1000 and build ≥ 22000
  std::uint32_t version = 0;    // major × 100 + minor
  std::uint32_t build = 0;
};

// The system version setup compares with; the test switch TESS_OS_VERSION="a.b.build" replaces it.
tess::os_version setup_os_version();
os_version_info make_os_version_info(tess::os_version v);
// The process's record, computed once.
const os_version_info& os_version();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::u16string string_from_guid(const GUID& g);

}  // namespace setup
