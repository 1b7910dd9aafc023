// Device information sets: the present serial ports of the machine as the SetupDi* calls list
// them, with their interfaces (the device node, "/dev/ttyUSB0"), their hardware key (whose
// "PortName" is "COM<n>") and the class names, descriptions and image list of device classes.
// Every serial port has the interface class GUID_DEVINTERFACE_COMPORT and the device class
// Ports; the ports come from the current device source.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/guid.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"
#include "platform/devices/config_manager.hpp"
#include "platform/gfx/image_list.hpp"

TESS_API_BEGIN

struct _DEVICE_INFO_SET;
using HDEVINFO = _DEVICE_INFO_SET*;

// Flags of SetupDiGetClassDevs(Ex)W.
inline constexpr DWORD DIGCF_DEFAULT = 0x01;
inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_ALLCLASSES = 0x04;
inline constexpr DWORD DIGCF_PROFILE = 0x08;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

// SetupDiOpenDevRegKey: scope and key type.
inline constexpr DWORD DICS_FLAG_GLOBAL = 0x1;
inline constexpr DWORD DICS_FLAG_CONFIGSPECIFIC = 0x2;
inline constexpr DWORD DIREG_DEV = 0x1;
inline constexpr DWORD DIREG_DRV = 0x2;

// SetupDiGetDeviceRegistryPropertyW: the CM_DRP_* number minus one.
inline constexpr DWORD SPDRP_DEVICEDESC = 0x00;
inline constexpr DWORD SPDRP_HARDWAREID = 0x01;
inline constexpr DWORD SPDRP_CLASS = 0x07;
inline constexpr DWORD SPDRP_CLASSGUID = 0x08;
inline constexpr DWORD SPDRP_MFG = 0x0B;
inline constexpr DWORD SPDRP_FRIENDLYNAME = 0x0C;
inline constexpr DWORD SPDRP_LOCATION_INFORMATION = 0x0D;

// Interface flags.
inline constexpr DWORD SPINT_ACTIVE = 0x1;

// Errors of the device calls (last error).
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_KEY_DOES_NOT_EXIST = 0xE0000204;
inline constexpr DWORD ERROR_INVALID_DEVINST_NAME = 0xE0000205;
inline constexpr DWORD ERROR_INVALID_CLASS = 0xE0000206;
inline constexpr DWORD ERROR_INVALID_REG_PROPERTY = 0xE0000209;
inline constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;

// 32 bytes; cbSize must be sizeof.
struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
static_assert(sizeof(SP_DEVINFO_DATA) == 32);

// 32 bytes; cbSize must be sizeof.
struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);

// cbSize must be 8 (the fixed part); DevicePath runs on to the end of the caller's buffer.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;
  WCHAR DevicePath[1];
};
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);

// 24 bytes; cbSize must be sizeof. The list belongs to the caller (ImageList_Destroy or
// SetupDiDestroyClassImageList).
struct SP_CLASSIMAGELIST_DATA {
  DWORD cbSize;
  HIMAGELIST ImageList;
  ULONG_PTR Reserved;
};
static_assert(sizeof(SP_CLASSIMAGELIST_DATA) == 24);

// The device class of serial ports and of modems.
inline constexpr GUID GUID_DEVCLASS_PORTS = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID GUID_DEVCLASS_MODEM = {
    0x4D36E96D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// The present serial ports, with or without DIGCF_PRESENT (absent ports are not known). A class
// other than GUID_DEVINTERFACE_COMPORT (with DIGCF_DEVICEINTERFACE) or Ports (without) gives an
// empty set. Enumerator, existing set, machine and reserved must be null. INVALID_HANDLE_VALUE
// (as HDEVINFO) when the ports cannot be listed.
HDEVINFO SetupDiGetClassDevsExW(const GUID* class_guid, LPCWSTR enumerator, HWND parent, DWORD flags,
                                HDEVINFO existing, LPCWSTR machine, PVOID reserved) noexcept;
HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, LPCWSTR enumerator, HWND parent, DWORD flags) noexcept;
// An empty set that SetupDiOpenDeviceInfoW fills.
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* class_guid, HWND parent) noexcept;
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) noexcept;

// Device `index` of the set; FALSE with ERROR_NO_MORE_ITEMS past the end.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device) noexcept;
// Adds the present device with this instance id ("TTY\ttyUSB0") to the set; FALSE with
// ERROR_NO_SUCH_DEVINST when there is none. `device` may be null; flags must be 0.
BOOL SetupDiOpenDeviceInfoW(HDEVINFO set, LPCWSTR instance_id, HWND parent, DWORD flags,
                            SP_DEVINFO_DATA* device) noexcept;
// "TTY\<kernel name>".
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* device, LPWSTR buffer, DWORD size,
                                 DWORD* required) noexcept;

// Interface `index` of a device (`device` null: of the whole set); every port has exactly one,
// of GUID_DEVINTERFACE_COMPORT. FALSE with ERROR_NO_MORE_ITEMS past the end.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* device, const GUID* interface_class,
                                 DWORD index, SP_DEVICE_INTERFACE_DATA* interface_data) noexcept;
// The interface's DevicePath (the device node). With a null or short buffer: FALSE with
// ERROR_INSUFFICIENT_BUFFER and `required` set; `device` receives the interface's device.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interface_data,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD* required,
                                      SP_DEVINFO_DATA* device) noexcept;

// The same texts as CM_Get_DevNode_Registry_PropertyW, under the SPDRP_* numbers.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, DWORD* type,
                                       BYTE* buffer, DWORD size, DWORD* required) noexcept;

// The device's hardware key (DICS_FLAG_GLOBAL, profile 0, DIREG_DEV; read access only): its
// REG_SZ "PortName" is "COM<n>" while the port has a number; read it with the Reg* calls of
// platform/registry/registry.hpp and close it with RegCloseKey.
// INVALID_HANDLE_VALUE (as HKEY) on failure.
HKEY SetupDiOpenDevRegKey(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD scope, DWORD profile, DWORD key_type,
                          DWORD access) noexcept;

// Class names and descriptions: Ports "Ports" / "Ports (COM & LPT)", Modem "Modem" / "Modems".
// FALSE with ERROR_INVALID_CLASS for other classes, ERROR_INSUFFICIENT_BUFFER (required set,
// counting the terminator) for a short buffer.
BOOL SetupDiClassNameFromGuidW(const GUID* class_guid, LPWSTR buffer, DWORD size, DWORD* required) noexcept;
BOOL SetupDiGetClassDescriptionW(const GUID* class_guid, LPWSTR buffer, DWORD size, DWORD* required) noexcept;

// A new 16 x 16 image list of the class icons (Ports, Modem and an unknown-device icon).
BOOL SetupDiGetClassImageList(SP_CLASSIMAGELIST_DATA* data) noexcept;
// The image of the class; FALSE with ERROR_INVALID_CLASS for a class without one (`index` then
// names the unknown-device image).
BOOL SetupDiGetClassImageIndex(const SP_CLASSIMAGELIST_DATA* data, const GUID* class_guid,
                               int* index) noexcept;
BOOL SetupDiDestroyClassImageList(SP_CLASSIMAGELIST_DATA* data) noexcept;

TESS_API_END
