/*
 * Serves the SetupDi* calls from a process-wide table of live sets, keyed by each set's address.
 * Listing or opening puts shared device nodes into a set; later calls copy its node list under the
 * lock and then work on the copy. The node's instance number is the link between calls: it travels
 * in DevInst or in the interface data's Reserved field and is looked up again in the set. The
 * hardware key is an actual registry key, brought in line with the node's COM number when it is
 * opened.
 */
#include "platform/devices/setup_api.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/utf.hpp"
#include "platform/devices/detail/class_images.hpp"
#include "platform/devices/detail/device_nodes.hpp"
#include "platform/devices/detail/registry_property.hpp"
#include "platform/devices/device_broadcast.hpp"
#include "platform/registry/read_session.hpp"
#include "platform/registry/registry.hpp"

using tess::devices::detail::device_node;
using tess::devices::detail::node_list;

struct _DEVICE_INFO_SET {
  node_list devices;
};

namespace {

constexpr DWORD error_gen_failure = 31;
constexpr const char16_t* device_keys = u"Software\\QVX Software\\COM Name Arbiter\\Devices";

// Live sets; a call on anything else fails with ERROR_INVALID_HANDLE.
struct set_table {
  std::mutex mutex;
  std::map<HDEVINFO, std::unique_ptr<_DEVICE_INFO_SET>> sets;
};

set_table& sets() {
  // A function-local static is built on first use, and only once even when threads race, so the
  // table exists whenever a call needs it.
  static set_table t;
  return t;
}

HDEVINFO invalid_set() { return reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE); }

HDEVINFO new_set(node_list devices) {
  auto set = std::make_unique<_DEVICE_INFO_SET>();
  set->devices = std::move(devices);
  // The address must be taken before the move into the map, which leaves `set` null. The map then
  // owns the set, and the handle is only a key to it.
  HDEVINFO handle = set.get();
  std::lock_guard lock(sets().mutex);
  sets().sets.emplace(handle, std::move(set));
  return handle;
}

// The devices of a live set (a copy: the caller may destroy the set meanwhile).
std::optional<node_list> devices_of(HDEVINFO set) {
  std::lock_guard lock(sets().mutex);
  // The handle is compared with the keys and not dereferenced, so a value that is not in the table
  // gives an error instead of a read through a bad pointer.
  const auto it = sets().sets.find(set);
  if (it == sets().sets.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  return it->second->devices;
}

// cbSize stays as the caller set it. DevInst is the field that node_in uses to find the node
// again.
void fill(SP_DEVINFO_DATA& data, const device_node& node) {
  data.ClassGuid = GUID_DEVCLASS_PORTS;
  data.DevInst = node.instance;
  data.Reserved = 0;
}

// The node of `device` in `set`; null (with the last error) when there is none.
std::shared_ptr<const device_node> node_in(HDEVINFO set, const SP_DEVINFO_DATA* device) {
  // The set is checked before the structure, so a bad handle is reported as ERROR_INVALID_HANDLE
  // even when `device` is bad too. The returned shared pointer keeps the node alive after this
  // copy of the list is gone.
  auto devices = devices_of(set);
  if (!devices) return nullptr;
  if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  for (auto& node : *devices)
    if (node->instance == device->DevInst) return node;
  SetLastError(ERROR_NO_SUCH_DEVINST);
  return nullptr;
}

BOOL copy_text(std::u16string_view text, LPWSTR buffer, DWORD size, DWORD* required) {
  // Sizes here count characters with the terminator, not bytes: "Ports" needs 6. `required` is
  // written before the buffer is tested, so a call with a null buffer serves as a size query.
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (required) *required = needed;
  if (!buffer || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
  buffer[text.size()] = 0;
  return TRUE;
}

// The key's "PortName" is `name` ("": it has none).
bool port_name_is(HKEY key, std::u16string_view name) {
  WCHAR current[16] = {};
  // One character is held back from the size, so the zeroed last element still terminates a value
  // stored without a terminator. That leaves 15 characters; a longer value makes the query fail
  // and counts as a mismatch.
  DWORD size = sizeof current - sizeof(WCHAR);
  DWORD type = 0;
  const LSTATUS e =
      RegQueryValueExW(key, u"PortName", nullptr, &type, reinterpret_cast<BYTE*>(current), &size);
  if (e == ERROR_FILE_NOT_FOUND) return name.empty();
  return e == ERROR_SUCCESS && type == REG_SZ && std::u16string_view(current) == name;
}

struct device_class {
  const GUID* guid;
  const char16_t* name;
  const char16_t* description;
  tess::devices::detail::class_image image;
};
// Both the text calls and the image index call search this table; a class without a row is unknown
// to them.
constexpr device_class classes[] = {
    {&GUID_DEVCLASS_PORTS, u"Ports", u"Ports (COM & LPT)", tess::devices::detail::class_image::ports},
    {&GUID_DEVCLASS_MODEM, u"Modem", u"Modems", tess::devices::detail::class_image::modem},
};

const device_class* find_class(const GUID* guid) {
  if (!guid) return nullptr;
  for (const auto& c : classes)
    if (*c.guid == *guid) return &c;
  return nullptr;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsExW(const GUID* class_guid, LPCWSTR enumerator, HWND parent, DWORD flags,
                                HDEVINFO existing, LPCWSTR machine, PVOID reserved) noexcept {
  (void)parent;
  // A null class is accepted only together with DIGCF_ALLCLASSES; the dereference of class_guid
  // further down depends on this.
  if (enumerator || existing || machine || reserved || (!class_guid && !(flags & DIGCF_ALLCLASSES))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return invalid_set();
  }
  // Only serial ports are known: any other class lists nothing.
  const GUID& wanted = (flags & DIGCF_DEVICEINTERFACE) ? GUID_DEVINTERFACE_COMPORT : GUID_DEVCLASS_PORTS;
  // DIGCF_ALLCLASSES skips the comparison, so the ports are listed whatever class was passed. An
  // unmatched class is a success with an empty set, whose enumeration ends at once with
  // ERROR_NO_MORE_ITEMS.
  if (!(flags & DIGCF_ALLCLASSES) && *class_guid != wanted) return new_set({});
  try {
    auto devices = tess::devices::detail::list_present_nodes();
    // No value means that the listing failed; a machine without ports gives an empty list and a
    // valid set.
    if (!devices) {
      SetLastError(error_gen_failure);
      return invalid_set();
    }
    return new_set(std::move(*devices));
  } catch (const std::exception&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return invalid_set();
  }
}

HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, LPCWSTR enumerator, HWND parent, DWORD flags) noexcept {
  return SetupDiGetClassDevsExW(class_guid, enumerator, parent, flags, nullptr, nullptr, nullptr);
}

// Both arguments are ignored: the set is not tied to a class.
HDEVINFO SetupDiCreateDeviceInfoList(const GUID*, HWND) noexcept {
  try {
    return new_set({});
  } catch (const std::exception&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return invalid_set();
  }
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) noexcept {
  // Declared before the lock, so it is destroyed after the lock is released: the set and its node
  // references are freed outside the mutex.
  std::unique_ptr<_DEVICE_INFO_SET> gone;
  std::lock_guard lock(sets().mutex);
  const auto it = sets().sets.find(set);
  if (it == sets().sets.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  gone = std::move(it->second);
  sets().sets.erase(it);
  return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device) noexcept {
  const auto devices = devices_of(set);
  if (!devices) return FALSE;
  if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // Each call copies the list anew, so the index refers to the set as it is now, including ports
  // added since the previous call.
  if (index >= devices->size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  fill(*device, *(*devices)[index]);
  return TRUE;
}

BOOL SetupDiOpenDeviceInfoW(HDEVINFO set, LPCWSTR instance_id, HWND, DWORD flags,
                            SP_DEVINFO_DATA* device) noexcept {
  // This only rejects a bad handle early; the copied list is dropped. The set is looked up again
  // below.
  if (!devices_of(set)) return FALSE;
  if (flags != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  if (device && device->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (!instance_id) {
    SetLastError(ERROR_INVALID_DEVINST_NAME);
    return FALSE;
  }
  const std::u16string_view id(instance_id, tess::u16_length(instance_id));
  // An id longer than MAX_DEVICE_ID_LEN is not searched for and is reported like an absent device.
  const auto node = id.size() <= MAX_DEVICE_ID_LEN ? tess::devices::detail::find_present_node(id) : nullptr;
  if (!node) {
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  try {
    std::lock_guard lock(sets().mutex);
    // The node was searched for without the lock, so another thread may have destroyed the set
    // since the first check.
    const auto it = sets().sets.find(set);
    if (it == sets().sets.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    auto& devices = it->second->devices;
    bool held = false;
    for (const auto& d : devices) held = held || d->instance == node->instance;
    // Opening a device that the set already holds succeeds without a second entry. New nodes go to
    // the end, so the indexes of earlier ones stay valid during an enumeration.
    if (!held) devices.push_back(node);
  } catch (const std::exception&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (device) fill(*device, *node);
  return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* device, LPWSTR buffer, DWORD size,
                                 DWORD* required) noexcept {
  const auto node = node_in(set, device);
  if (!node) return FALSE;
  return copy_text(node->instance_id, buffer, size, required);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* device, const GUID* interface_class,
                                 DWORD index, SP_DEVICE_INTERFACE_DATA* interface_data) noexcept {
  const auto devices = devices_of(set);
  if (!devices) return FALSE;
  if (!interface_class || !interface_data || interface_data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(!interface_class ? ERROR_INVALID_PARAMETER : ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // The index has two meanings. With a device it counts that device's interfaces, so only 0 finds
  // one; without a device it runs over the set, so three ports answer to 0, 1 and 2.
  std::shared_ptr<const device_node> node;
  if (device) {
    node = node_in(set, device);
    if (!node) return FALSE;
    if (index != 0) node = nullptr;  // one interface per port
  } else if (index < devices->size()) {
    node = (*devices)[index];
  }
  if (!node || *interface_class != GUID_DEVINTERFACE_COMPORT) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  interface_data->InterfaceClassGuid = GUID_DEVINTERFACE_COMPORT;
  interface_data->Flags = SPINT_ACTIVE;
  // Reserved carries the instance number to SetupDiGetDeviceInterfaceDetailW, which finds the port
  // by it. Callers must pass the structure on unchanged.
  interface_data->Reserved = node->instance;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interface_data,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD* required,
                                      SP_DEVINFO_DATA* device) noexcept {
  const auto devices = devices_of(set);
  if (!devices) return FALSE;
  // A null `detail` is valid only with size 0, which is the size query. The structure's cbSize is
  // that of its fixed part, while `size` is the whole buffer in bytes.
  if (!interface_data || interface_data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
      (detail && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) || (!detail && size != 0) ||
      (device && device->cbSize != sizeof(SP_DEVINFO_DATA))) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  std::shared_ptr<const device_node> node;
  for (const auto& d : *devices)
    if (d->instance == interface_data->Reserved) node = d;
  if (!node) {
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  // Filled before the size test, so a call that fails with ERROR_INSUFFICIENT_BUFFER has already
  // delivered the device.
  if (device) fill(*device, *node);
  const auto& path = node->device_path;
  // The size is in bytes and starts from the offset of DevicePath, not from sizeof, which includes
  // padding. "/dev/ttyUSB0" has 12 characters, so 4 + 13 * 2 = 30 bytes are needed.
  const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                          (path.size() + 1) * sizeof(WCHAR));
  if (required) *required = needed;
  if (!detail || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(detail->DevicePath, path.data(), path.size() * sizeof(WCHAR));
  detail->DevicePath[path.size()] = 0;
  return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, DWORD* type,
                                       BYTE* buffer, DWORD size, DWORD* required) noexcept {
  const auto node = node_in(set, device);
  if (!node) return FALSE;
  // The lookup uses CM_DRP_* numbers, which are one higher: SPDRP_FRIENDLYNAME 0x0C is asked for
  // as 0x0D.
  const auto value = tess::devices::detail::registry_property(*node, property + 1);
  if (!value) {
    // Above 0x24 the property number itself is reported as invalid; up to it, the error says that
    // this device has no data for the property.
    SetLastError(property > 0x24 ? ERROR_INVALID_REG_PROPERTY : ERROR_INVALID_DATA);
    return FALSE;
  }
  if (type) *type = value->type;
  // Unlike the text calls, this counts bytes, because a property need not be text.
  const DWORD needed = static_cast<DWORD>(value->bytes.size());
  if (required) *required = needed;
  if (!buffer || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, value->bytes.data(), needed);
  return TRUE;
}

HKEY SetupDiOpenDevRegKey(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD scope, DWORD profile, DWORD key_type,
                          DWORD access) noexcept {
  // Failure is INVALID_HANDLE_VALUE and not null, so callers must compare with that value before
  // they use the key.
  const HKEY invalid = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  const auto node = node_in(set, device);
  if (!node) return invalid;
  if (scope != DICS_FLAG_GLOBAL || profile != 0 || key_type != DIREG_DEV) {
    SetLastError(ERROR_INVALID_FLAGS);
    return invalid;
  }
  // Only reading is offered: the key mirrors what the arbiter decided.
  if (access & ~(KEY_READ | KEY_WOW64_64KEY | KEY_WOW64_32KEY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return invalid;
  }
  try {
    // "TTY#ttyUSB0": the instance id as one key name.
    std::u16string key_name = node->instance_id;
    // A backslash separates levels in a registry path; left in place, the id would name a key
    // nested under "TTY" instead of one key per device.
    std::replace(key_name.begin(), key_name.end(), u'\\', u'#');
    const std::u16string path = std::u16string(device_keys) + u"\\" + key_name;
    // An empty name stands for a port without a number, and the key must then have no "PortName".
    const std::u16string name = node->com_number > 0
                                    ? u"COM" + tess::utf8_to_utf16(std::to_string(node->com_number))
                                    : std::u16string();
    // Usually the key already holds the name: one read of the hive opens and checks it.
    HKEY key = nullptr;
    {
      // The inner block ends the read session before the key is created or changed below.
      tess::registry::read_session session;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        // On a match the open key goes to the caller, who closes it. Otherwise it is closed here,
        // and `key` is reused for the writable handle.
        if (port_name_is(key, name)) return key;
        RegCloseKey(key);
      }
    }
    // Opens the key if it exists and creates it if not. Being volatile, a new key is not meant to
    // outlast the registry session; the next open builds it again from the node.
    if (LSTATUS e = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                    KEY_READ | KEY_SET_VALUE, nullptr, &key, nullptr);
        e != ERROR_SUCCESS) {
      SetLastError(static_cast<DWORD>(e));
      return invalid;
    }
    // Checked again because a new key for a port without a number is already right and needs no
    // write. A stale "COM5" on a port that is now COM7 is overwritten, and on a port that lost its
    // number it is deleted.
    if (!port_name_is(key, name)) {
      if (name.empty())
        RegDeleteValueW(key, u"PortName");
      else
        RegSetValueExW(key, u"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR)));
    }
    // This handle can set values, so it is closed and the key is opened again with KEY_READ alone.
    // The caller gets a read-only handle on this path as on the quick one.
    RegCloseKey(key);
    if (LSTATUS e = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key); e != ERROR_SUCCESS) {
      SetLastError(static_cast<DWORD>(e));
      return invalid;
    }
    return key;
  } catch (const std::exception&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return invalid;
  }
}

BOOL SetupDiClassNameFromGuidW(const GUID* class_guid, LPWSTR buffer, DWORD size, DWORD* required) noexcept {
  const device_class* c = find_class(class_guid);
  if (!c) {
    SetLastError(ERROR_INVALID_CLASS);
    return FALSE;
  }
  return copy_text(c->name, buffer, size, required);
}

BOOL SetupDiGetClassDescriptionW(const GUID* class_guid, LPWSTR buffer, DWORD size,
                                 DWORD* required) noexcept {
  const device_class* c = find_class(class_guid);
  if (!c) {
    SetLastError(ERROR_INVALID_CLASS);
    return FALSE;
  }
  return copy_text(c->description, buffer, size, required);
}

BOOL SetupDiGetClassImageList(SP_CLASSIMAGELIST_DATA* data) noexcept {
  if (!data || data->cbSize != sizeof(SP_CLASSIMAGELIST_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // The new list overwrites whatever ImageList held, so a caller that reuses the structure must
  // destroy the old list first.
  data->ImageList = tess::devices::detail::make_class_image_list();
  data->Reserved = 0;
  if (!data->ImageList) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

BOOL SetupDiGetClassImageIndex(const SP_CLASSIMAGELIST_DATA* data, const GUID* class_guid,
                               int* index) noexcept {
  if (!data || data->cbSize != sizeof(SP_CLASSIMAGELIST_DATA) || !data->ImageList || !class_guid || !index) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The enum value is handed out as the list index, so class_image must keep the order in which
  // make_class_image_list adds its icons. The index is written before the class error is raised.
  const device_class* c = find_class(class_guid);
  *index = static_cast<int>(c ? c->image : tess::devices::detail::class_image::unknown);
  if (!c) {
    SetLastError(ERROR_INVALID_CLASS);
    return FALSE;
  }
  return TRUE;
}

BOOL SetupDiDestroyClassImageList(SP_CLASSIMAGELIST_DATA* data) noexcept {
  if (!data || data->cbSize != sizeof(SP_CLASSIMAGELIST_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (data->ImageList) ImageList_Destroy(data->ImageList);
  // Clearing the field makes a second call on the same structure succeed without destroying the
  // list twice.
  data->ImageList = nullptr;
  return TRUE;
}
