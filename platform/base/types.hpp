// Basic Win32-shaped scalar, string and handle types shared by the whole platform layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/api.hpp"

// Gives the platform layer the Win32 vocabulary on top of fixed-width standard types, so a DWORD
// or LONG has 32 bits even where the platform's long has 64. Message parameters are pointer-sized,
// which lets a window message carry a pointer or two packed 16-bit halves. The macros pack and
// unpack those halves and hide small resource numbers in string pointers, and the structs are
// plain values that start zeroed, apart from the two 64-bit unions.
TESS_API_BEGIN

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using UINT8 = std::uint8_t;
using UINT16 = std::uint16_t;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
using INT16 = std::int16_t;
using INT32 = std::int32_t;
using INT64 = std::int64_t;
using BOOL = int;
using BOOLEAN = std::uint8_t;
using FLOAT = float;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using LANGID = WORD;
using LCID = DWORD;

// UTF-16 code unit. Never wchar_t.
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Opaque handle kinds. Each is a distinct pointer type so they cannot be mixed up.
#define TESS_DECLARE_HANDLE(name) \
  struct name##__;                \
  using name = name##__*
using HANDLE = void*;
// Expands to a pointer to a struct that is never defined here, so passing an HDC for an HWND does
// not compile. Each kind still converts to HANDLE implicitly, because that is void*.
TESS_DECLARE_HANDLE(HWND);
TESS_DECLARE_HANDLE(HINSTANCE);
TESS_DECLARE_HANDLE(HKEY);
TESS_DECLARE_HANDLE(HMENU);
TESS_DECLARE_HANDLE(HICON);
TESS_DECLARE_HANDLE(HCURSOR);
TESS_DECLARE_HANDLE(HDC);
TESS_DECLARE_HANDLE(HBRUSH);
TESS_DECLARE_HANDLE(HPEN);
TESS_DECLARE_HANDLE(HFONT);
TESS_DECLARE_HANDLE(HBITMAP);
TESS_DECLARE_HANDLE(HRGN);
TESS_DECLARE_HANDLE(HMONITOR);
TESS_DECLARE_HANDLE(HRSRC);
TESS_DECLARE_HANDLE(HGLOBAL_);
TESS_DECLARE_HANDLE(HACCEL);
TESS_DECLARE_HANDLE(HHOOK);
TESS_DECLARE_HANDLE(HIMAGELIST_);
TESS_DECLARE_HANDLE(HDWP);
using HMODULE = HINSTANCE;
using HGLOBAL = HANDLE;
using HGDIOBJ = void*;

// All bits set, so it is not null: a test against nullptr does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))
#define INFINITE 0xFFFFFFFFu

#define MAKEWORD(a, b) \
  (static_cast<WORD>((static_cast<DWORD_PTR>(a) & 0xff) | ((static_cast<DWORD_PTR>(b) & 0xff) << 8)))
// The first argument is the low half: MAKELONG(2, 1) is 0x00010002. The result is signed, so a
// second argument of 0x8000 or more makes it negative.
#define MAKELONG(a, b) \
  (static_cast<LONG>((static_cast<DWORD_PTR>(a) & 0xffff) | ((static_cast<DWORD_PTR>(b) & 0xffff) << 16)))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
// Takes bits 16 to 31 and drops what is above them. The result is unsigned: a packed -5 comes out
// as 65531 and needs a cast to SHORT to be negative again.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// The cast to WORD keeps the value below 65536, which is just what IS_INTRESOURCE tests for. Such
// a pointer is a number and must not be dereferenced.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

struct POINT {
  LONG x = 0;
  LONG y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};
struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
  friend bool operator==(const SIZE&, const SIZE&) = default;
};
struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
  friend bool operator==(const RECT&, const RECT&) = default;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;

// One 64-bit tick count in two halves, low half first: 1970-01-01 is high 0x019DB1DE, low
// 0xD53E8000. Join the halves before doing arithmetic or ordering.
struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
  friend bool operator==(const FILETIME&, const FILETIME&) = default;
};

struct SECURITY_ATTRIBUTES {
  DWORD nLength = 0;
  LPVOID lpSecurityDescriptor = nullptr;
  BOOL bInheritHandle = FALSE;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// 64-bit values in the split form of stream and file calls.
union LARGE_INTEGER {
  // LowPart comes first, so the halves line up with QuadPart on a little-endian machine only. The
  // members have no initialisers: set QuadPart or both halves before reading.
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

TESS_API_END
