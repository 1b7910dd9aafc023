/*
 * Answers questions about displays, DPI and system metrics from the shared window state, and
 * carries a DPI change through a window tree. A monitor handle is no pointer: it is a place in the
 * monitor list plus one, and the entry at place 0 counts as the primary. Functions that hand out
 * monitors or metrics call choose_display_backend before they read the list, then work under the
 * parameters lock. Messages are sent after the locks are released, because their handlers may come
 * back into these functions.
 */
#include "platform/window/monitors.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/window/backend.hpp"
#include "platform/window/detail/dialog_manager.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/paint.hpp"

using namespace tess::winsys::detail;

namespace {

// The first monitor becomes handle 1, so that null stays free to mean no monitor.
HMONITOR handle_of(std::size_t index) { return reinterpret_cast<HMONITOR>(index + 1); }

// Undoes handle_of: handle 2 gives entry 1, while null and numbers beyond the list give nullptr.
// The result points into p.monitors, so it may be used only while the caller holds the parameters
// lock.
const monitor* monitor_of(const system_parameters& p, HMONITOR h) {
  auto index = reinterpret_cast<std::uintptr_t>(h);
  auto& mons = p.monitors;
  if (index == 0 || index > mons.size()) return nullptr;
  return &mons[index - 1];
}

// The right and bottom edges are outside. With monitors at 0..1920 and 1920..3840, x = 1919 is on
// the first and x = 1920 on the second, not on both.
bool contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// A hit wins whatever the flags say; they matter only for a miss. A flag value that is neither
// primary nor nearest behaves like MONITOR_DEFAULTTONULL.
HMONITOR pick(bool inside, std::size_t nearest, DWORD flags) {
  if (inside) return handle_of(nearest);
  switch (flags) {
    case MONITOR_DEFAULTTOPRIMARY:
      return handle_of(0);
    case MONITOR_DEFAULTTONEAREST:
      return handle_of(nearest);
    default:
      return nullptr;
  }
}

void set_face(LOGFONTW& lf, int height) {
  lf.lfHeight = height;
  lf.lfWeight = 400;
  std::u16string_view face = tess_ui_font_face;
  // At most 31 characters are copied and no terminator is written, so the caller must pass a
  // zeroed LOGFONTW for the name to end in a null.
  std::copy_n(face.data(), std::min<std::size_t>(face.size(), 31), lf.lfFaceName);
}

// Walks the tree depth first, a window before its own children. The child list is copied under the
// lock and the lock is released before sending, so a handler can create or destroy windows without
// disturbing the loop.
void send_dpi_message_to_children(HWND parent, UINT msg, UINT dpi, bool before) {
  std::vector<HWND> kids;
  {
    auto wt = state().windows.lock();
    if (auto w = find_window(*wt, parent)) kids = w->children;
  }
  for (HWND c : kids) {
    // The first pass stores the DPI before its message, so a handler that calls GetDpiForWindow
    // gets the new value. The second pass finds it stored already.
    if (before) {
      auto wt = state().windows.lock();
      if (auto cw = find_window(*wt, c)) cw->dpi = dpi;
    }
    SendMessageW(c, msg, 0, 0);
    send_dpi_message_to_children(c, msg, dpi, before);
  }
}

}  // namespace

namespace tess::winsys::detail {

// The order matters: the new DPI is recorded first, children hear of it before the parent, dialog
// fonts are rescaled, the parent gets the suggested rectangle, and then the children are told
// again.
void change_window_dpi(HWND top, UINT dpi, RECT suggested) {
  // On the window's thread.
  auto change = [top, dpi, suggested]() mutable {
    {
      auto wt = state().windows.lock();
      auto w = find_window(*wt, top);
      // A window that is gone or already has this DPI gets no messages, so a repeated request ends
      // here.
      if (!w || w->dpi == dpi) return;
      w->dpi = dpi;
    }
    send_dpi_message_to_children(top, WM_DPICHANGED_BEFOREPARENT, dpi, true);
    rescale_dialog_fonts(top, dpi);
    // Both halves of WPARAM carry the DPI: 144 gives 0x00900090. LPARAM points at the lambda's own
    // copy of the rectangle, which lives no longer than the lambda, so a handler must not keep the
    // pointer.
    SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    send_dpi_message_to_children(top, WM_DPICHANGED_AFTERPARENT, dpi, false);
    // Everything is drawn again at the new scale, also where no window moved.
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  };
  // Here the work is handed over without waiting for a result, so the lambda may outlive this
  // call. That is why it holds its values by copy.
  if (!waits_on_window_threads()) {
    hand_to_window_thread(top, std::move(change));
    return;
  }
  // This lambda captures by reference, so it relies on run_on_window_thread finishing it before
  // returning.
  run_on_window_thread(top, [&]() -> LRESULT {
    change();
    return 0;
  });
}

}  // namespace tess::winsys::detail

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) noexcept {
  tess::winsys::choose_display_backend();  // the desktop's monitors, before the first window
  auto p = state().parameters.lock();
  auto i = monitor_index_for_point(p->monitors, pt);
  // The index is used unchecked, here and in MonitorFromRect, so the list must hold at least one
  // monitor.
  return pick(contains(p->monitors[i].rect, pt), i, flags);
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) noexcept {
  tess::winsys::choose_display_backend();  // the desktop's monitors, before the first window
  if (rect == nullptr) return nullptr;
  auto p = state().parameters.lock();
  auto i = monitor_index_for_rect(p->monitors, *rect);
  const auto& m = p->monitors[i].rect;
  // Edges that merely touch do not count: a monitor at 0..1920 and a rectangle at 1920..2000
  // compare 1920 < 1920. An empty rectangle is therefore never inside.
  bool inside = std::max(m.left, rect->left) < std::min(m.right, rect->right) &&
                std::max(m.top, rect->top) < std::min(m.bottom, rect->bottom);
  return pick(inside, i, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) noexcept {
  RECT r{};
  {
    auto wt = state().windows.lock();
    // A child is placed by its top-level window, so a whole tree reports one monitor.
    auto w = find_window(*wt, top_level_of(*wt, hwnd));
    // An unknown window has no position to measure from, so MONITOR_DEFAULTTONEAREST gives the
    // primary monitor too.
    if (!w) return flags == MONITOR_DEFAULTTONULL ? nullptr : handle_of(0);
    r = window_rect_on_screen(*wt, *w);
    // An empty rectangle would fail the overlap test in MonitorFromRect. Grown by a pixel,
    // 100..100 becomes 100..101 and can meet the monitor it lies on.
    if (r.left == r.right || r.top == r.bottom) {
      ++r.right;
      ++r.bottom;
    }
  }
  return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR h, MONITORINFO* info) noexcept {
  auto p = state().parameters.lock();
  auto* m = monitor_of(*p, h);
  if (m == nullptr || info == nullptr) {
    SetLastError(ERROR_INVALID_MONITOR_HANDLE);
    return FALSE;
  }
  // The size tells which struct the caller passed, and the cast to MONITORINFOEXW below depends on
  // it, so other sizes are refused.
  if (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->rcMonitor = m->rect;
  info->rcWork = m->work;
  info->dwFlags = m == &p->monitors[0] ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize == sizeof(MONITORINFOEXW)) {
    auto* ex = static_cast<MONITORINFOEXW*>(info);
    std::fill(std::begin(ex->szDevice), std::end(ex->szDevice), u'\0');
    // At most 31 of the 32 characters are copied; the fill before it supplies the terminating
    // null.
    std::copy_n(m->device.data(), std::min<std::size_t>(m->device.size(), CCHDEVICENAME - 1), ex->szDevice);
  }
  return TRUE;
}

// The requested kind of DPI is ignored, and both axes get the same value.
HRESULT GetDpiForMonitor(HMONITOR h, int, UINT* dpiX, UINT* dpiY) noexcept {
  auto p = state().parameters.lock();
  auto* m = monitor_of(*p, h);
  if (m == nullptr || dpiX == nullptr || dpiY == nullptr) return E_INVALIDARG;
  *dpiX = *dpiY = m->dpi;
  return S_OK;
}

UINT GetDpiForWindow(HWND hwnd) noexcept {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, hwnd);
  return w ? w->dpi : 0;
}

UINT GetDpiForSystem() noexcept {
  tess::winsys::choose_display_backend();  // the desktop's monitors, before the first window
  auto p = state().parameters.lock();
  return p->monitors[0].dpi;
}

int GetSystemMetrics(int index) noexcept { return GetSystemMetricsForDpi(index, GetDpiForSystem()); }

int GetSystemMetricsForDpi(int index, UINT dpi) noexcept {
  tess::winsys::choose_display_backend();  // the desktop's monitors, before the first window
  auto p = state().parameters.lock();
  auto scaled = [&](int v) { return scale_for_dpi(v, dpi); };
  const auto& primary = p->monitors[0].rect;
  // Grows from the primary monitor to the box around all monitors. With the primary at 0..1920 and
  // another at -1280..0, the left edge is -1280 and the width 3200.
  RECT virt = primary;
  for (auto& m : p->monitors) {
    virt.left = std::min(virt.left, m.rect.left);
    virt.top = std::min(virt.top, m.rect.top);
    virt.right = std::max(virt.right, m.rect.right);
    virt.bottom = std::max(virt.bottom, m.rect.bottom);
  }
  switch (index) {
    case SM_CXSCREEN:
      return primary.right - primary.left;
    case SM_CYSCREEN:
      return primary.bottom - primary.top;
    case SM_XVIRTUALSCREEN:
      return virt.left;
    case SM_YVIRTUALSCREEN:
      return virt.top;
    case SM_CXVIRTUALSCREEN:
      return virt.right - virt.left;
    case SM_CYVIRTUALSCREEN:
      return virt.bottom - virt.top;
    case SM_CMONITORS:
      return static_cast<int>(p->monitors.size());
    case SM_SWAPBUTTON:
      return 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      return scaled(17);
    case SM_CYCAPTION:
    case SM_CYSMCAPTION:
      return scaled(23);
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER:
      // Thin borders stay one pixel at every DPI.
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return scaled(3);
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return scaled(32);
    case SM_CYMENU:
      return scaled(20);
    case SM_CXMIN:
      return scaled(136);
    case SM_CYMIN:
      return scaled(39);
    case SM_CXSIZE:
    case SM_CYSIZE:
      return scaled(36);
    case SM_CXFRAME:
    case SM_CYFRAME:
    case SM_CXPADDEDBORDER:
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return scaled(4);
    case SM_CXDRAG:
    case SM_CYDRAG:
      // A configured threshold is returned as stored, without scaling; only the default of 4
      // follows the DPI.
      return p->drag_threshold > 0 ? p->drag_threshold : scaled(4);
    case SM_CXEDGE:
    case SM_CYEDGE:
      return scaled(2);
    case SM_CXSMICON:
    case SM_CYSMICON:
      return scaled(16);
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
      return scaled(15);
    default:
      return 0;
  }
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) noexcept {
  return SystemParametersInfoForDpi(action, uiParam, pvParam, winIni, GetDpiForSystem());
}

// Queries return from inside the switch. Settings that change something set `changed` and break,
// so that the notice goes out after the lock is released.
BOOL SystemParametersInfoForDpi(UINT action, UINT uiParam, PVOID pvParam, UINT winIni, UINT dpi) noexcept {
  tess::winsys::choose_display_backend();  // the desktop's monitors, before the first window
  bool changed = false;
  {
    auto p = state().parameters.lock();
    switch (action) {
      case SPI_GETNONCLIENTMETRICS: {
        auto* m = static_cast<NONCLIENTMETRICSW*>(pvParam);
        if (m == nullptr || m->cbSize != sizeof(NONCLIENTMETRICSW)) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return FALSE;
        }
        *m = NONCLIENTMETRICSW{};
        auto scaled = [&](int v) { return scale_for_dpi(v, dpi); };
        m->iBorderWidth = 1;
        m->iScrollWidth = m->iScrollHeight = scaled(17);
        m->iCaptionWidth = m->iCaptionHeight = scaled(22);
        m->iSmCaptionWidth = m->iSmCaptionHeight = scaled(22);
        m->iMenuWidth = m->iMenuHeight = scaled(19);
        m->iPaddedBorderWidth = scaled(4);
        // 9 points.
        int height = -scale_for_dpi(12, dpi);
        // 12 pixels at 96 DPI are 9 points (9 * 96 / 72). In a LOGFONTW a negative height means
        // the character height rather than the cell height.
        set_face(m->lfCaptionFont, height);
        set_face(m->lfSmCaptionFont, height);
        set_face(m->lfMenuFont, height);
        set_face(m->lfStatusFont, height);
        set_face(m->lfMessageFont, height);
        return TRUE;
      }
      case SPI_GETWORKAREA:
        if (pvParam == nullptr) return FALSE;
        *static_cast<RECT*>(pvParam) = p->monitors[0].work;
        return TRUE;
      case SPI_GETHIGHCONTRAST: {
        auto* hc = static_cast<HIGHCONTRASTW*>(pvParam);
        if (hc == nullptr) return FALSE;
        hc->dwFlags = p->high_contrast ? HCF_HIGHCONTRASTON : 0;
        hc->lpszDefaultScheme = nullptr;
        return TRUE;
      }
      case SPI_SETHIGHCONTRAST: {
        auto* hc = static_cast<HIGHCONTRASTW*>(pvParam);
        if (hc == nullptr) return FALSE;
        p->high_contrast = (hc->dwFlags & HCF_HIGHCONTRASTON) ? TRUE : FALSE;
        changed = true;
        break;
      }
      case SPI_GETKEYBOARDCUES:
        if (pvParam == nullptr) return FALSE;
        *static_cast<BOOL*>(pvParam) = p->keyboard_cues;
        return TRUE;
      case SPI_SETKEYBOARDCUES:
        // The new value is the pointer itself, null for off and anything else for on; it is not
        // dereferenced.
        p->keyboard_cues = pvParam != nullptr ? TRUE : FALSE;
        changed = true;
        break;
      case SPI_GETMENUSHOWDELAY:
        if (pvParam == nullptr) return FALSE;
        *static_cast<DWORD*>(pvParam) = p->menu_show_delay;
        return TRUE;
      case SPI_GETMOUSEHOVERTIME:
        if (pvParam == nullptr) return FALSE;
        *static_cast<UINT*>(pvParam) = 400;
        return TRUE;
      case SPI_GETWHEELSCROLLLINES:
        if (pvParam == nullptr) return FALSE;
        *static_cast<UINT*>(pvParam) = 3;
        return TRUE;
      case SPI_GETCLIENTAREAANIMATION:
        if (pvParam == nullptr) return FALSE;
        *static_cast<BOOL*>(pvParam) = TRUE;
        return TRUE;
      default:
        SetLastError(ERROR_INVALID_SPI_VALUE);
        return FALSE;
    }
  }
  (void)uiParam;
  // The parameters lock is free by now, so a window that answers by reading the settings again can
  // take it.
  if (changed && (winIni & SPIF_SENDCHANGE)) SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, action, 0);
  return TRUE;
}

namespace tess {

RECT fit_into_work_area(const RECT& r, HMONITOR monitor) noexcept {
  MONITORINFO info;
  // Null and unknown handles end here with the rectangle unchanged.
  if (!GetMonitorInfoW(monitor, &info)) return r;
  const RECT& area = info.rcWork;
  // A stored rectangle may span more than LONG holds.
  const auto extent = [](LONG low, LONG high) { return std::int64_t(high) - std::int64_t(low); };
  // The extent is taken in 64 bits and cut to the work area's before it is narrowed back to LONG.
  const LONG width = LONG(std::min(extent(r.left, r.right), extent(area.left, area.right)));
  const LONG height = LONG(std::min(extent(r.top, r.bottom), extent(area.top, area.bottom)));
  // The width is at most the area's, so the upper bound is not below the lower one, as std::clamp
  // requires. In an area of 0..1920, a rectangle at 1800..2200 keeps its width of 400 and moves to
  // 1520..1920.
  const LONG left = std::clamp(r.left, area.left, area.right - width);
  const LONG top = std::clamp(r.top, area.top, area.bottom - height);
  return {left, top, left + width, top + height};
}

bool on_a_work_area(const RECT& r) noexcept {
  // A rectangle whole on a monitor meets no other as much.
  const HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONULL);
  const RECT fitted = fit_into_work_area(r, monitor);
  // A rectangle that fitting leaves unchanged was already inside. The null test is needed because
  // fitting also returns it unchanged when there is no monitor.
  return monitor != nullptr && EqualRect(&fitted, &r);
}

}  // namespace tess
