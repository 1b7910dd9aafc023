// HRESULT values, Win32 error codes and the thread's last-error value.
#pragma once

#include "platform/base/types.hpp"

using HRESULT = std::int32_t;

// The sign bit alone decides: S_FALSE (1) succeeds just as S_OK does, so comparing with S_OK is a
// stricter test than this one.
constexpr bool SUCCEEDED(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) noexcept { return hr < 0; }

// Failure codes have the top bit set and don't fit a positive int32_t; the cast keeps the bits and
// makes the number negative. 0x80004005 becomes -2147467259, which FAILED recognises.
constexpr HRESULT make_hresult(std::uint32_t v) noexcept { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = make_hresult(0x80004001);
constexpr HRESULT E_NOINTERFACE = make_hresult(0x80004002);
constexpr HRESULT E_POINTER = make_hresult(0x80004003);
constexpr HRESULT E_ABORT = make_hresult(0x80004004);
constexpr HRESULT E_FAIL = make_hresult(0x80004005);
constexpr HRESULT E_UNEXPECTED = make_hresult(0x8000FFFF);
// This code and the next three are Win32 errors in HRESULT form: facility 7 with 5, 6, 14 and 87
// in the low word. E_OUTOFMEMORY carries 14 (ERROR_OUTOFMEMORY), so converting
// ERROR_NOT_ENOUGH_MEMORY (8) gives 0x80070008, which does not compare equal to it.
constexpr HRESULT E_ACCESSDENIED = make_hresult(0x80070005);
constexpr HRESULT E_HANDLE = make_hresult(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = make_hresult(0x8007000E);
constexpr HRESULT E_INVALIDARG = make_hresult(0x80070057);
constexpr HRESULT E_BOUNDS = make_hresult(0x8000000B);
constexpr HRESULT E_ILLEGAL_METHOD_CALL = make_hresult(0x8000000E);
constexpr HRESULT CLASS_E_NOAGGREGATION = make_hresult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = make_hresult(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = make_hresult(0x80040154);
// The STG codes have facility 3 but reuse Win32 numbers in the low word: STG_E_MEDIUMFULL holds
// 0x70, which is 112, ERROR_DISK_FULL. HRESULT_FROM_WIN32(ERROR_DISK_FULL) is 0x80070070, so the
// two forms must be compared by HRESULT_CODE and not as whole values.
constexpr HRESULT STG_E_INVALIDFUNCTION = make_hresult(0x80030001);
constexpr HRESULT STG_E_SEEKERROR = make_hresult(0x80030019);
constexpr HRESULT STG_E_INVALIDPOINTER = make_hresult(0x80030009);
constexpr HRESULT STG_E_MEDIUMFULL = make_hresult(0x80030070);
constexpr HRESULT STG_E_ACCESSDENIED = make_hresult(0x80030005);
constexpr HRESULT STG_E_INVALIDPARAMETER = make_hresult(0x80030057);

constexpr std::uint32_t FACILITY_WIN32 = 7;

// Win32 error codes used by the system.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_BAD_PIPE = 230;
constexpr DWORD ERROR_PIPE_BUSY = 231;
constexpr DWORD ERROR_NO_DATA = 232;
constexpr DWORD ERROR_PIPE_NOT_CONNECTED = 233;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_IO_INCOMPLETE = 996;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_HOOK_HANDLE = 1404;
constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_INVALID_STATE = 5023;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
// Nonzero although it reports success. HRESULT_FROM_WIN32 looks only at the number and makes it
// the failure 0x80070BC2, so callers must test for it before converting.
constexpr DWORD ERROR_SUCCESS_REBOOT_REQUIRED = 3010;
constexpr DWORD ERROR_FAIL_NOACTION_REBOOT = 350;
constexpr DWORD ERROR_INSTALL_USEREXIT = 1602;
constexpr DWORD ERROR_INSTALL_FAILURE = 1603;
// The WAIT values are results of a wait, not last errors: WAIT_OBJECT_0 has the same number as
// ERROR_SUCCESS, and WAIT_TIMEOUT (258) differs from ERROR_TIMEOUT (1460).
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Zero stays S_OK, and a value with the top bit set is taken as an HRESULT already, so converting
// twice changes nothing. Any other code keeps its low 16 bits and gains facility 7 and the failure
// bit: ERROR_FILE_NOT_FOUND (2) becomes 0x80070002.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) noexcept {
  return static_cast<HRESULT>(e) <= 0 ? static_cast<HRESULT>(e)
                                      : make_hresult((e & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
// Gives back a Win32 error only when the facility is FACILITY_WIN32; for E_FAIL the result is
// 0x4005, which is no Win32 code.
constexpr DWORD HRESULT_CODE(HRESULT hr) noexcept { return static_cast<DWORD>(hr) & 0xFFFFu; }
// The mask removes the failure bit that the shift leaves in bit 15: 0x80070005 becomes 0x8007,
// then 7.
constexpr DWORD HRESULT_FACILITY(HRESULT hr) noexcept { return (static_cast<DWORD>(hr) >> 16) & 0x1FFFu; }

// The calling thread's last-error value.
DWORD GetLastError() noexcept;
// The value belongs to the calling thread, so a worker must pass its error on itself. Later calls
// may overwrite it, even successful ones: GetModuleFileNameW stores ERROR_SUCCESS.
void SetLastError(DWORD error) noexcept;

// errno value -> nearest Win32 error code.
DWORD win32_error_from_errno(int err) noexcept;
