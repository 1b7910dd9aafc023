// WM_NOTIFY: the header every common control's notification starts with, the codes they share
// (property sheet pages' too), and the helper that sends one to the control's parent.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

struct NMHDR {
  HWND hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  UINT code = 0;
};

constexpr UINT NM_CLICK = 0u - 2u;
constexpr UINT NM_DBLCLK = 0u - 3u;
constexpr UINT NM_RETURN = 0u - 4u;
constexpr UINT NM_RCLICK = 0u - 5u;
constexpr UINT NM_SETFOCUS = 0u - 7u;
constexpr UINT NM_KILLFOCUS = 0u - 8u;
constexpr UINT NM_CUSTOMDRAW = 0u - 12u;

// Property sheet page notifications.
constexpr UINT PSN_FIRST = 0u - 200u;
constexpr UINT PSN_HELP = PSN_FIRST - 5;

constexpr DWORD CDDS_PREPAINT = 0x00000001;
constexpr DWORD CDDS_POSTPAINT = 0x00000002;
constexpr DWORD CDDS_ITEM = 0x00010000;
constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr LRESULT CDRF_DODEFAULT = 0x00000000;
constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x00000020;

struct NMCUSTOMDRAW {
  NMHDR hdr;
  DWORD dwDrawStage = 0;
  HDC hdc = nullptr;
  RECT rc{};
  DWORD_PTR dwItemSpec = 0;
  UINT uItemState = 0;
  LPARAM lItemlParam = 0;
};

namespace tess::comctl {
// Fills `hdr` with the control's window, id and `code` and sends WM_NOTIFY to its parent.
LRESULT send_notify(HWND control, UINT code, NMHDR& hdr) noexcept;
}  // namespace tess::comctl

TESS_API_END
