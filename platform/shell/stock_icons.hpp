// The shell's stock icons: closed and open folders, error, help, warning and information,
// drawn by this layer at the system's large or small icon size.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

enum SHSTOCKICONID : int {
  SIID_FOLDER = 3,
  SIID_FOLDEROPEN = 4,
  SIID_HELP = 23,
  SIID_WARNING = 78,
  SIID_INFO = 79,
  SIID_ERROR = 80,
};

constexpr UINT SHGSI_ICON = 0x000000100;
constexpr UINT SHGSI_LARGEICON = 0x000000000;
constexpr UINT SHGSI_SMALLICON = 0x000000001;

struct SHSTOCKICONINFO {
  DWORD cbSize = sizeof(SHSTOCKICONINFO);
  HICON hIcon = nullptr;
  int iSysImageIndex = -1;
  int iIcon = 0;
  WCHAR szPath[260]{};
};

// With SHGSI_ICON, hIcon receives a new icon (SM_CXICON, or SM_CXSMICON with
// SHGSI_SMALLICON) that the caller destroys with DestroyIcon. iIcon is the stock id; there is
// no icon file. E_INVALIDARG for another id, a wrong cbSize or null info.
HRESULT SHGetStockIconInfo(SHSTOCKICONID id, UINT flags, SHSTOCKICONINFO* info) noexcept;

TESS_API_END
