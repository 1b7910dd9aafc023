/*
 * Keeps one version number with an optional replacement, both read under one mutex, and hands out
 * copies. A scoped override saves the replacement it finds and puts it back when destroyed, so
 * nested overrides must end in the reverse order of their start.
 */
#include "platform/base/os_version.hpp"

#include <mutex>
#include <optional>

#include "platform/base/library.hpp"

namespace {

std::mutex version_lock;
std::optional<tess::os_version> version_override;

constexpr tess::os_version this_layer_version{10, 0, 19045};
constexpr DWORD release_build_flags = 0xF0000000;

[[maybe_unused]] const bool registered = [] {
  tess::register_builtin_functions(
      "ntdll.dll", {{"RtlGetNtVersionNumbers", 0, tess::as_farproc(&RtlGetNtVersionNumbers)}});
  return true;
}();

}  // namespace

namespace tess {

os_version current_os_version() noexcept {
  std::lock_guard lock(version_lock);
  return version_override.value_or(this_layer_version);
}

scoped_os_version::scoped_os_version(os_version v) noexcept {
  std::lock_guard lock(version_lock);
  // Kept apart from the value: previous_ is 0.0.0 when there was no override, and the destructor
  // must then clear it, not install 0.0.0.
  had_previous_ = version_override.has_value();
  previous_ = version_override.value_or(os_version{});
  version_override = v;
}

scoped_os_version::~scoped_os_version() {
  std::lock_guard lock(version_lock);
  if (had_previous_)
    version_override = previous_;
  else
    version_override.reset();
}

}  // namespace tess

void RtlGetNtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build) noexcept {
  const tess::os_version v = tess::current_os_version();
  if (major != nullptr) *major = v.major;
  if (minor != nullptr) *minor = v.minor;
  // By default 19045 (0x4A65) goes out as 0xF0004A65.
  if (build != nullptr) *build = v.build | release_build_flags;
}
