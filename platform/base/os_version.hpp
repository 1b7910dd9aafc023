// The system version that version-dependent start-up code reads, as the desktop this layer
// stands in for numbers it (major, minor, build), with an override for tests. The built-in
// module "ntdll.dll" offers RtlGetNtVersionNumbers over it.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

namespace tess {

struct os_version {
  DWORD major = 0;
  DWORD minor = 0;
  DWORD build = 0;  // the plain build number
};

// 10.0.19045 unless a test overrides it.
os_version current_os_version() noexcept;

// Replaces the version for its scope (tests of version-dependent paths). Not nested across threads.
class scoped_os_version {
 public:
  explicit scoped_os_version(os_version v) noexcept;
  ~scoped_os_version();
  scoped_os_version(const scoped_os_version&) = delete;
  scoped_os_version& operator=(const scoped_os_version&) = delete;

 private:
  os_version previous_;
  bool had_previous_;
};

}  // namespace tess

// The version; the build number carries the release flags in its top four bits (mask them with
// 0x0FFFFFFF). Any pointer may be null.
void RtlGetNtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build) noexcept;

TESS_API_END
