// Embedded resources: the compiled .rc of each module (see tess_add_resources in
// cmake/Resources.cmake), looked up per module the Win32 way. Resource data stays valid while
// the module is loaded; it is aligned to 4 bytes.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_HTML MAKEINTRESOURCEW(23)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD SUBLANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD SUBLANG_ENGLISH_US = 0x01;
constexpr LANGID MAKELANGID(WORD primary, WORD sub) noexcept {
  return static_cast<LANGID>((sub << 10) | primary);
}

// Names and types: an integer id (MAKEINTRESOURCEW), "#123", or a string compared without regard
// to ASCII case. A null module is the program.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) noexcept;
// Takes the given language when present, else neutral, then US English, then the first one.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) noexcept;
HGLOBAL LoadResource(HMODULE module, HRSRC resource) noexcept;
LPVOID LockResource(HGLOBAL loaded) noexcept;
DWORD SizeofResource(HMODULE module, HRSRC resource) noexcept;
// Copies string `id` of the module's string tables (at most size - 1 units, terminated); with
// size 0 stores a read-only pointer to the unterminated text in *buffer instead. Returns its
// length, 0 when missing (ERROR_RESOURCE_NAME_NOT_FOUND).
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) noexcept;

TESS_API_END
