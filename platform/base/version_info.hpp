// Reading a VERSIONINFO resource block (from FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION)).
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;

// sub_block: "\\" (the VS_FIXEDFILEINFO), "\\StringFileInfo\\<lang-cp>\\<name>" (text; *length in
// characters including the terminator) or "\\VarFileInfo\\Translation" (bytes). When the block is
// resource data, every length in it is checked against the resource's size; FALSE when the value
// is missing or the block malformed.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR sub_block, LPVOID* value, UINT* length) noexcept;

TESS_API_END
