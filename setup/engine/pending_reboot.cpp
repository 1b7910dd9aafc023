// The pending-reboot record.
#include "setup/engine/pending_reboot.hpp"

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/base/private_folder.hpp"
#include "platform/base/utf.hpp"
#include "platform/registry/registry.hpp"
#include "setup/engine/registry_key.hpp"

namespace setup {
namespace {

constexpr const char16_t* user_key = u"Software\\QVX Software\\Ondrila2";
constexpr const char16_t* machine_key = u"Software\\QVX Software\\Ondrila";

HRESULT write_under(HKEY root, const char16_t* path, const std::u16string& boot) {
  HKEY key = nullptr;
  if (const LSTATUS status =
          RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
      status != 0)
    return HRESULT_FROM_WIN32(DWORD(status));
  // The flag is the boot's start in 100 ns units since 1970, as readers of older records expect
  // a time; the boot id is what decides.
  const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
  // Wall clock minus the time since boot: at 1,700,000,000 s with 1,000 s of uptime the boot began
  // at 1,699,999,000 s, stored as 16,999,990,000,000,000 units.
  const auto boot_time = std::chrono::system_clock::now().time_since_epoch() - since_boot;
  std::uint64_t flag =
      std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(boot_time).count() / 100);
  // 0 would read as no record in recorded_under.
  if (flag == 0) flag = 1;
  LSTATUS status =
      RegSetValueExW(key, u"PendingReboot", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&flag), sizeof flag);
  if (status == 0)
    status =
        RegSetValueExW(key, u"PendingRebootBootId", 0, REG_SZ, reinterpret_cast<const BYTE*>(boot.c_str()),
                       DWORD(boot.size() * sizeof(char16_t)));
  RegCloseKey(key);
  return status == 0 ? S_OK : HRESULT_FROM_WIN32(DWORD(status));
}

// A missing key or value counts as no record. After a reboot the old values may still be there,
// but their boot id no longer matches, so they need no removal.
bool recorded_under(HKEY root, const char16_t* path, const std::string& boot) {
  registry_key key;
  if (!key.open(root, path)) return false;
  const auto flag = key.number(u"PendingReboot");
  const auto recorded = key.text(u"PendingRebootBootId");
  return flag && *flag != 0 && recorded && tess::utf16_to_utf8(*recorded) == boot;
}

}  // namespace

// Without a boot id nothing is written. A failure under the user's key does not stop the
// machine-wide write; the first failure is returned.
HRESULT write_pending_reboot(bool machine) {
  const auto boot = tess::boot_id();
  if (!boot) return E_FAIL;
  const std::u16string id = tess::utf8_to_utf16(*boot);
  HRESULT hr = write_under(HKEY_CURRENT_USER, user_key, id);
  if (machine) {
    const HRESULT machine_hr = write_under(HKEY_LOCAL_MACHINE, machine_key, id);
    if (SUCCEEDED(hr)) hr = machine_hr;
  }
  return hr;
}

// Tests both keys whatever the scope of the coming operation; an unknown boot id gives false.
bool reboot_pending_recorded() {
  const auto boot = tess::boot_id();
  return boot && (recorded_under(HKEY_CURRENT_USER, user_key, *boot) ||
                  recorded_under(HKEY_LOCAL_MACHINE, machine_key, *boot));
}

}  // namespace setup
