// The system version record.
#include "setup/engine/os_version.hpp"

#include <cstdio>

#include "platform/base/test_switches.hpp"

namespace setup {

// Reduces the system version, or the one a test switch puts in its place, to a single number and
// threshold flags, computed on first use and then shared. A switch value without three numbers is
// ignored.
tess::os_version setup_os_version() {
  if (auto v = tess::test_switch("TESS_OS_VERSION")) {
    unsigned major = 0, minor = 0, build = 0;
    if (std::sscanf(v->c_str(), "%u.%u.%u", &major, &minor, &build) == 3) return {major, minor, build};
  }
  return tess::current_os_version();
}

os_version_info make_os_version_info(tess::os_version v) {
  os_version_info info;
  // 6.1 becomes 601 and 10.0 becomes 1000, so releases compare as plain integers.
  info.version = v.major * 100 + v.minor;
  info.build = v.build;
  info.at_least_win7 = info.version >= 601;
  info.at_least_win8 = info.version >= 602;
  info.at_least_win81 = info.version >= 603;
  info.at_least_win10 = info.version >= 1000;
  info.is_win11 = info.at_least_win10 && info.build >= 22000;
  return info;
}

const os_version_info& os_version() {
  static const os_version_info info = make_os_version_info(setup_os_version());
  return info;
}

std::u16string string_from_guid(const GUID& g) { return format_guid_u16(g); }

}  // namespace setup
