// Device nodes of the serial ports as the CM_* calls see them. A DEVINST is a number given to
// a port's sysfs path the first time the process lists it (from 1, never reused); the instance
// id is "TTY\<kernel name>". Calls answer for the ports present at the last listing.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

using DEVINST = DWORD;
using CONFIGRET = DWORD;

inline constexpr CONFIGRET CR_SUCCESS = 0x00;
inline constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
inline constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
inline constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
inline constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
inline constexpr CONFIGRET CR_INVALID_PROPERTY = 0x13;
inline constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
inline constexpr CONFIGRET CR_INVALID_DEVICE_ID = 0x1E;
inline constexpr CONFIGRET CR_NO_SUCH_VALUE = 0x25;

inline constexpr ULONG MAX_DEVICE_ID_LEN = 200;

// Properties of CM_Get_DevNode_Registry_PropertyW (value types: REG_SZ, HARDWAREID REG_MULTI_SZ).
inline constexpr ULONG CM_DRP_DEVICEDESC = 0x01;
inline constexpr ULONG CM_DRP_HARDWAREID = 0x02;
inline constexpr ULONG CM_DRP_CLASS = 0x08;
inline constexpr ULONG CM_DRP_CLASSGUID = 0x09;  // "{4D36E978-E325-11CE-BFC1-08002BE10318}"
inline constexpr ULONG CM_DRP_MFG = 0x0C;
inline constexpr ULONG CM_DRP_FRIENDLYNAME = 0x0D;  // "<description> (COM<n>)"
inline constexpr ULONG CM_DRP_LOCATION_INFORMATION = 0x0E;

// Status bits of CM_Get_DevNode_Status.
inline constexpr ULONG DN_DRIVER_LOADED = 0x00000002;
inline constexpr ULONG DN_STARTED = 0x00000008;

// Reads a property into `buffer` (`length` bytes in, the bytes of the value out, terminators
// included). CR_BUFFER_SMALL with `length` set when the buffer is null or short; CR_NO_SUCH_VALUE
// when the port has no such text; CR_NO_SUCH_DEVNODE for a port no longer present.
CONFIGRET CM_Get_DevNode_Registry_PropertyW(DEVINST device, ULONG property, ULONG* type, PVOID buffer,
                                            ULONG* length, ULONG flags) noexcept;
// Length of the instance id in characters, without the terminator.
CONFIGRET CM_Get_Device_ID_Size(ULONG* length, DEVINST device, ULONG flags) noexcept;
// The instance id, terminated when it fits with the terminator; CR_BUFFER_SMALL when the id
// itself does not fit.
CONFIGRET CM_Get_Device_IDW(DEVINST device, LPWSTR buffer, ULONG length, ULONG flags) noexcept;
// The DEVINST of a present port by instance id; CR_NO_SUCH_DEVNODE when none.
CONFIGRET CM_Locate_DevNodeW(DEVINST* device, LPCWSTR instance_id, ULONG flags) noexcept;
// A present port is started with its driver loaded; no problem code.
CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problem, DEVINST device, ULONG flags) noexcept;

TESS_API_END
