/*
 * Goes from a device instance number to its registry name in stages: the instance id string, a
 * temporary device information set opened on that id, then the device's hardware key. A failed
 * stage ends the walk with its error, and the output is written only once a name has been read.
 */
#include "valdrin/pane/device_port_name.hpp"

#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/devices/setup_api.hpp"
#include "platform/registry/registry.hpp"

namespace valdrin {

// The result mixes two numbering schemes: a CONFIGRET from the CM calls, a Win32 error from the
// later ones. An absent or non-REG_SZ value still returns 0, leaving `port_name` untouched.
std::uint32_t read_device_port_name(std::uint32_t dev_inst, std::optional<std::u16string>& port_name) {
  ULONG size = 0;
  if (const CONFIGRET r = CM_Get_Device_ID_Size(&size, dev_inst, 0); r != CR_SUCCESS) return r;
  if (size == 0) return 0;
  if (size > MAX_DEVICE_ID_LEN) size = MAX_DEVICE_ID_LEN;
  // The reported size excludes the terminator, hence one more element.
  std::vector<char16_t> id(std::size_t(size) + 1, u'\0');
  if (const CONFIGRET r = CM_Get_Device_IDW(dev_inst, id.data(), size, 0); r != CR_SUCCESS) return r;
  id[size] = u'\0';
  const HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  if (set == reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE)) return GetLastError();
  std::uint32_t error = 0;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  if (!SetupDiOpenDeviceInfoW(set, id.data(), nullptr, 0, &device)) {
    // Taken at once, because the cleanup calls below may change the last error.
    error = GetLastError();
  } else if (const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
             key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
    error = GetLastError();
  } else {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, u"PortName", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        type == REG_SZ) {
      std::u16string value(bytes / sizeof(char16_t), u'\0');
      if (RegQueryValueExW(key, u"PortName", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) ==
          ERROR_SUCCESS) {
        // Stored strings may or may not count their terminator: "COM7" in 10 bytes gives five
        // units, and the loop trims them to four.
        value.resize(bytes / sizeof(char16_t));
        while (!value.empty() && value.back() == u'\0') value.pop_back();
        port_name = std::move(value);
      }
    }
    RegCloseKey(key);
  }
  SetupDiDestroyDeviceInfoList(set);
  return error;
}

}  // namespace valdrin
