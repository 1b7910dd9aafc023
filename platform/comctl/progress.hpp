// The progress bar control ("msctls_progress32"): a position in a 32-bit range drawn as a
// filled part of the bar, or, with the PBS_MARQUEE style and PBM_SETMARQUEE on, a block that
// moves along the bar on a window timer. The style can be switched at run time through
// GWL_STYLE.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

inline constexpr const char16_t* PROGRESS_CLASSW = u"msctls_progress32";

constexpr DWORD PBS_SMOOTH = 0x01;
constexpr DWORD PBS_MARQUEE = 0x08;

constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_DELTAPOS = WM_USER + 3;
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
constexpr UINT PBM_GETRANGE = WM_USER + 7;
constexpr UINT PBM_GETPOS = WM_USER + 8;
constexpr UINT PBM_SETMARQUEE = WM_USER + 10;

struct PBRANGE {
  int iLow = 0;
  int iHigh = 0;
};

namespace tess::comctl {
bool register_progress_class() noexcept;
}  // namespace tess::comctl

TESS_API_END
