#include "platform/window/scrollbar.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/window/detail/move_size.hpp"
#include "platform/window/detail/painting.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/timers.hpp"
#include "platform/window/windows.hpp"

namespace {

struct bar_state {
  int min = 0;
  int max = 100;
  UINT page = 0;
  int pos = 0;
  int track_pos = 0;
  bool tracking = false;
  UINT disabled = ESB_ENABLE_BOTH;
};

struct window_scroll {
  bar_state bars[2];
  bool dark = false;
  bool dark_set = false;
};

struct scroll_registry {
  std::mutex mtx;
  std::unordered_map<HWND, window_scroll> windows;
};

scroll_registry& registry() {
  static scroll_registry r;
  return r;
}

// The record of a live window, created on first use (stale records of destroyed windows are
// dropped as new ones come).
window_scroll& record_of(scroll_registry& r, HWND hwnd) {
  auto it = r.windows.find(hwnd);
  if (it != r.windows.end()) return it->second;
  if (r.windows.size() >= 64) std::erase_if(r.windows, [](const auto& e) { return !IsWindow(e.first); });
  return r.windows[hwnd];
}

long long max_pos(const bar_state& b) {
  return std::max<long long>(b.min, static_cast<long long>(b.max) - std::max<long long>(b.page, 1) + 1);
}

int clamp_pos(const bar_state& b, long long pos) {
  return static_cast<int>(std::clamp<long long>(pos, b.min, max_pos(b)));
}

bool needs_scrolling(const bar_state& b) {
  return b.max > b.min &&
         (b.page == 0 || static_cast<long long>(b.page) <= static_cast<long long>(b.max) - b.min);
}

DWORD style_bit(int bar) { return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL; }

bool valid_bar(int bar) { return bar == SB_HORZ || bar == SB_VERT; }

void redraw_frame(HWND hwnd) {
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_NOCHILDREN);
}

int bar_thickness(HWND hwnd) { return GetSystemMetricsForDpi(SM_CXVSCROLL, GetDpiForWindow(hwnd)); }

// The client rectangle in screen coordinates.
RECT client_on_screen(HWND hwnd) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

// A bar's rectangle in screen coordinates (empty when the window has no such bar).
RECT bar_rect(HWND hwnd, int bar) {
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  if (!(style & style_bit(bar))) return RECT{};
  RECT c = client_on_screen(hwnd);
  int t = bar_thickness(hwnd);
  if (bar == SB_VERT) return RECT{c.right, c.top, c.right + t, c.bottom};
  return RECT{c.left, c.bottom, c.right, c.bottom + t};
}

enum class part { none, arrow_back, page_back, thumb, page_forward, arrow_forward };

// Positions along a bar: start and end of the track, thumb start and length.
struct bar_layout {
  int start = 0, end = 0;  // whole bar
  int arrow = 0;           // arrow button length
  int thumb = 0, thumb_len = 0;
  bool has_thumb = false;
};

bar_layout layout_of(const RECT& r, int bar, const bar_state& b) {
  bar_layout l;
  const bool vert = bar == SB_VERT;
  l.start = vert ? r.top : r.left;
  l.end = vert ? r.bottom : r.right;
  int thick = vert ? r.right - r.left : r.bottom - r.top;
  int len = l.end - l.start;
  l.arrow = std::min(thick, len / 2);
  int track = len - 2 * l.arrow;
  long long range = static_cast<long long>(b.max) - b.min + 1;
  if (track < thick / 2 || !needs_scrolling(b) || b.disabled == ESB_DISABLE_BOTH) return l;
  int min_thumb = std::max(8, thick / 2);
  l.thumb_len =
      b.page == 0
          ? thick
          : static_cast<int>(std::max<long long>(min_thumb, track * static_cast<long long>(b.page) / range));
  l.thumb_len = std::min(l.thumb_len, track);
  long long span = max_pos(b) - b.min;
  int pos = b.tracking ? b.track_pos : b.pos;
  long long offset = span == 0 ? 0 : (track - l.thumb_len) * (static_cast<long long>(pos) - b.min) / span;
  l.thumb = l.start + l.arrow + static_cast<int>(offset);
  l.has_thumb = true;
  return l;
}

part part_at(const bar_layout& l, int at) {
  if (at < l.start || at >= l.end) return part::none;
  if (at < l.start + l.arrow) return part::arrow_back;
  if (at >= l.end - l.arrow) return part::arrow_forward;
  if (!l.has_thumb) return part::none;
  if (at < l.thumb) return part::page_back;
  if (at >= l.thumb + l.thumb_len) return part::page_forward;
  return part::thumb;
}

bar_state read_bar(HWND hwnd, int bar) {
  auto& r = registry();
  std::lock_guard lk(r.mtx);
  return record_of(r, hwnd).bars[bar];
}

// The position a thumb start maps to.
int pos_for_thumb(const bar_layout& l, const bar_state& b, int thumb_start) {
  int track = l.end - l.start - 2 * l.arrow - l.thumb_len;
  if (track <= 0) return b.min;
  long long span = max_pos(b) - b.min;
  long long off = std::clamp(thumb_start - (l.start + l.arrow), 0, track);
  return clamp_pos(b, b.min + (off * span + track / 2) / track);
}

void send_scroll(HWND hwnd, int bar, WORD request, int pos = 0) {
  SendMessageW(hwnd, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(request, static_cast<WORD>(pos)),
               0);
}

constexpr UINT_PTR repeat_timer_id = 0x5C801;
constexpr UINT first_repeat_delay = 400;
constexpr UINT repeat_interval = 50;

}  // namespace

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) noexcept {
  if (!valid_bar(bar) || info == nullptr || !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool need = false;
  int pos = 0;
  {
    auto& r = registry();
    std::lock_guard lk(r.mtx);
    auto& b = record_of(r, hwnd).bars[bar];
    if (info->fMask & SIF_RANGE) {
      b.min = info->nMin;
      b.max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) {
      long long span = static_cast<long long>(b.max) - b.min + 1;
      b.page = static_cast<UINT>(std::min<long long>(info->nPage, span));
    }
    if (info->fMask & SIF_POS) b.pos = info->nPos;
    b.pos = clamp_pos(b, b.pos);
    need = needs_scrolling(b);
    pos = b.pos;
  }
  const bool shown = GetWindowLongPtrW(hwnd, GWL_STYLE) & style_bit(bar);
  if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
    if (info->fMask & SIF_DISABLENOSCROLL) {
      if (!shown) ShowScrollBar(hwnd, bar, TRUE);
      EnableScrollBar(hwnd, static_cast<UINT>(bar), need ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
    } else if (need != shown) {
      ShowScrollBar(hwnd, bar, need);
    }
  }
  if (redraw) redraw_frame(hwnd);
  return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) noexcept {
  if (!valid_bar(bar) || info == nullptr || !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bar_state b = read_bar(hwnd, bar);
  if (info->fMask & SIF_RANGE) {
    info->nMin = b.min;
    info->nMax = b.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = b.page;
  if (info->fMask & SIF_POS) info->nPos = b.pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.tracking ? b.track_pos : b.pos;
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) noexcept {
  int old = GetScrollPos(hwnd, bar);
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = pos;
  SetScrollInfo(hwnd, bar, &si, redraw);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) noexcept {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) noexcept {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = min;
  si.nMax = max;
  SetScrollInfo(hwnd, bar, &si, redraw);
  return IsWindow(hwnd) && valid_bar(bar);
}

BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max) noexcept {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
  if (min) *min = si.nMin;
  if (max) *max = si.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) noexcept {
  if (!IsWindow(hwnd) || (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD bits = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : style_bit(bar);
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  DWORD wanted = show ? (style | bits) : (style & ~bits);
  if (wanted == style) return TRUE;
  SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wanted));
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) noexcept {
  if (!IsWindow(hwnd) || bar > SB_BOTH || bar == SB_CTL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool changed = false;
  {
    auto& r = registry();
    std::lock_guard lk(r.mtx);
    auto& rec = record_of(r, hwnd);
    for (int b : {SB_HORZ, SB_VERT}) {
      if (bar != SB_BOTH && static_cast<int>(bar) != b) continue;
      changed |= rec.bars[b].disabled != (arrows & ESB_DISABLE_BOTH);
      rec.bars[b].disabled = arrows & ESB_DISABLE_BOTH;
    }
  }
  if (changed) redraw_frame(hwnd);
  return changed ? TRUE : FALSE;
}

HDC GetWindowDC(HWND hwnd) noexcept {
  using namespace tess::winsys::detail;
  // What of the window no ancestor's edge or (WS_CLIPSIBLINGS) sibling above hides, on the screen.
  RECT wr{};
  if (!GetWindowRect(hwnd, &wr)) return nullptr;
  cairo_rectangle_int_t whole{wr.left, wr.top, wr.right - wr.left, wr.bottom - wr.top};
  region_ptr vis(cairo_region_create_rectangle(&whole));
  for (HWND cur = hwnd;;) {
    HWND parent = GetAncestor(cur, GA_PARENT);
    if (parent == nullptr || parent == GetDesktopWindow()) break;
    RECT pc{};
    GetClientRect(parent, &pc);
    MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&pc), 2);
    cairo_rectangle_int_t area{pc.left, pc.top, pc.right - pc.left, pc.bottom - pc.top};
    cairo_region_intersect_rectangle(vis.get(), &area);
    if (GetWindowLongPtrW(cur, GWL_STYLE) & WS_CLIPSIBLINGS) {
      for (HWND above = GetWindow(cur, GW_HWNDPREV); above != nullptr;
           above = GetWindow(above, GW_HWNDPREV)) {
        RECT ar{};
        if (!(GetWindowLongPtrW(above, GWL_STYLE) & WS_VISIBLE) || !GetWindowRect(above, &ar)) continue;
        cairo_rectangle_int_t cover{ar.left, ar.top, ar.right - ar.left, ar.bottom - ar.top};
        cairo_region_subtract_rectangle(vis.get(), &cover);
      }
    }
    cur = parent;
  }
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w) return nullptr;
  auto top = find_window(*wt, top_level_of(*wt, hwnd));
  if (!top) return nullptr;
  auto* surface = backing_of(*top);
  POINT top_origin = window_origin(*wt, *top);
  cairo_region_translate(vis.get(), -top_origin.x, -top_origin.y);
  OffsetRect(&wr, -top_origin.x, -top_origin.y);
  if (!really_visible(*wt, *w)) vis.reset(cairo_region_create());
  auto* dc = new HDC__;
  dc->target = surface;
  dc->cr = cairo_create(surface);
  dc->hwnd = hwnd;
  dc->origin = POINT{wr.left, wr.top};
  for (int i = 0, n = cairo_region_num_rectangles(vis.get()); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(vis.get(), i, &r);
    cairo_rectangle(dc->cr, r.x, r.y, r.width, r.height);
  }
  cairo_clip(dc->cr);
  cairo_translate(dc->cr, wr.left, wr.top);
  return dc;
}

std::optional<int> tess::scroll_request_target(HWND hwnd, WORD request, int top, int page,
                                               int count) noexcept {
  switch (request) {
    case SB_LINEUP:
      return top - 1;
    case SB_LINEDOWN:
      return top + 1;
    case SB_PAGEUP:
      return top - page;
    case SB_PAGEDOWN:
      return top + page;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      si.fMask = SIF_TRACKPOS;
      GetScrollInfo(hwnd, SB_VERT, &si);
      return si.nTrackPos;
    }
    case SB_TOP:
      return 0;
    case SB_BOTTOM:
      return count;
    default:
      return std::nullopt;
  }
}

void tess::set_window_dark(HWND hwnd, bool dark) noexcept {
  {
    auto& r = registry();
    std::lock_guard lk(r.mtx);
    auto& rec = record_of(r, hwnd);
    rec.dark = dark;
    rec.dark_set = true;
  }
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

bool tess::window_dark(HWND hwnd) noexcept {
  auto& r = registry();
  // Up through the parents; a popup (a combo box's list) follows its owner.
  for (HWND h = hwnd; h != nullptr && h != GetDesktopWindow();) {
    {
      std::lock_guard lk(r.mtx);
      auto it = r.windows.find(h);
      if (it != r.windows.end() && it->second.dark_set) return it->second.dark;
    }
    HWND parent = GetAncestor(h, GA_PARENT);
    h = (parent == nullptr || parent == GetDesktopWindow()) ? GetWindow(h, GW_OWNER) : parent;
  }
  return false;
}

namespace tess::winsys {

void reserve_scroll_bars(DWORD style, UINT dpi, RECT& client) noexcept {
  int t = GetSystemMetricsForDpi(SM_CXVSCROLL, dpi);
  if ((style & WS_VSCROLL) && client.right - client.left >= t) client.right -= t;
  if ((style & WS_HSCROLL) && client.bottom - client.top >= t) client.bottom -= t;
}

LRESULT scroll_bar_hit_test(HWND hwnd, POINT screen) noexcept {
  RECT v = bar_rect(hwnd, SB_VERT), h = bar_rect(hwnd, SB_HORZ);
  if (PtInRect(&v, screen)) return HTVSCROLL;
  if (PtInRect(&h, screen)) return HTHSCROLL;
  return HTNOWHERE;
}

bool track_scroll_bar(HWND hwnd, WPARAM hit, LPARAM screen_pos) noexcept {
  if (hit != static_cast<WPARAM>(HTVSCROLL) && hit != static_cast<WPARAM>(HTHSCROLL)) return false;
  const int bar = hit == static_cast<WPARAM>(HTVSCROLL) ? SB_VERT : SB_HORZ;
  const bool vert = bar == SB_VERT;
  RECT r = bar_rect(hwnd, bar);
  bar_state b = read_bar(hwnd, bar);
  if (b.disabled == ESB_DISABLE_BOTH) return true;
  bar_layout l = layout_of(r, bar, b);
  POINT down{GET_X_LPARAM(screen_pos), GET_Y_LPARAM(screen_pos)};
  auto along = [&](POINT p) { return vert ? p.y : p.x; };
  const part pressed = part_at(l, along(down));
  if (pressed == part::none) return true;
  auto request_for = [&](part p) -> int {
    switch (p) {
      case part::arrow_back:
        return (b.disabled & ESB_DISABLE_LTUP) ? -1 : SB_LINEUP;
      case part::arrow_forward:
        return (b.disabled & ESB_DISABLE_RTDN) ? -1 : SB_LINEDOWN;
      case part::page_back:
        return SB_PAGEUP;
      case part::page_forward:
        return SB_PAGEDOWN;
      default:
        return -1;
    }
  };
  const int grab = along(down) - l.thumb;
  auto set_tracking = [&](bool on, int track_pos) {
    auto& reg = registry();
    std::lock_guard lk(reg.mtx);
    auto& s = record_of(reg, hwnd).bars[bar];
    s.tracking = on;
    s.track_pos = track_pos;
  };
  SetCapture(hwnd);
  int track_pos = b.pos;
  if (pressed == part::thumb) {
    set_tracking(true, track_pos);
  } else {
    SetTimer(hwnd, repeat_timer_id, first_repeat_delay, nullptr);
    if (int req = request_for(pressed); req >= 0) send_scroll(hwnd, bar, static_cast<WORD>(req));
  }
  POINT last = down;
  MSG m;
  while (tess::winsys::detail::next_tracked_message(hwnd, m)) {
    if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) break;
    if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) {
      last = m.pt;
      if (pressed == part::thumb) {
        b = read_bar(hwnd, bar);
        l = layout_of(bar_rect(hwnd, bar), bar, b);
        int pos = pos_for_thumb(l, b, along(m.pt) - grab);
        if (pos != track_pos) {
          track_pos = pos;
          set_tracking(true, pos);
          send_scroll(hwnd, bar, SB_THUMBTRACK, pos);
          redraw_frame(hwnd);
        }
      }
      continue;
    }
    if (m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == repeat_timer_id) {
      SetTimer(hwnd, repeat_timer_id, repeat_interval, nullptr);
      b = read_bar(hwnd, bar);
      l = layout_of(bar_rect(hwnd, bar), bar, b);
      RECT now = bar_rect(hwnd, bar);
      // Repeats while the pointer stays on the pressed part.
      if (PtInRect(&now, last) && part_at(l, along(last)) == pressed) {
        if (int req = request_for(pressed); req >= 0) send_scroll(hwnd, bar, static_cast<WORD>(req));
      }
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  KillTimer(hwnd, repeat_timer_id);
  if (GetCapture() == hwnd) ReleaseCapture();
  if (!IsWindow(hwnd)) return true;
  if (pressed == part::thumb) {
    send_scroll(hwnd, bar, SB_THUMBPOSITION, track_pos);
    set_tracking(false, 0);
  }
  send_scroll(hwnd, bar, SB_ENDSCROLL);
  redraw_frame(hwnd);
  return true;
}

namespace {

void fill(HDC dc, RECT r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// A filled triangle pointing away from the bar's middle, centred in `r`, drawn in rows.
void arrow_glyph(HDC dc, RECT r, int bar, bool back, COLORREF color) {
  int w = r.right - r.left, h = r.bottom - r.top;
  int size = std::max(2, std::min(w, h) / 4);
  int cx = r.left + w / 2, cy = r.top + h / 2;
  for (int i = 0; i < size; ++i) {
    int half = back ? i : size - 1 - i;
    RECT row = bar == SB_VERT ? RECT{cx - half - 1, cy - size / 2 + i, cx + half + 1, cy - size / 2 + i + 1}
                              : RECT{cx - size / 2 + i, cy - half - 1, cx - size / 2 + i + 1, cy + half + 1};
    fill(dc, row, color);
  }
}

}  // namespace

void paint_scroll_bars(HWND hwnd) noexcept {
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  if (!(style & (WS_VSCROLL | WS_HSCROLL))) return;
  HDC dc = GetWindowDC(hwnd);
  if (dc == nullptr) return;
  RECT wr{};
  GetWindowRect(hwnd, &wr);
  const bool dark = tess::window_dark(hwnd);
  const COLORREF track = dark ? RGB(0x17, 0x17, 0x17) : RGB(0xF0, 0xF0, 0xF0);
  const COLORREF thumb = dark ? RGB(0x4D, 0x4D, 0x4D) : RGB(0xC2, 0xC2, 0xC2);
  const COLORREF glyph = dark ? RGB(0xA0, 0xA0, 0xA0) : RGB(0x60, 0x60, 0x60);
  const COLORREF glyph_off = dark ? RGB(0x50, 0x50, 0x50) : RGB(0xBF, 0xBF, 0xBF);
  for (int bar : {SB_VERT, SB_HORZ}) {
    RECT r = bar_rect(hwnd, bar);
    if (IsRectEmpty(&r)) continue;
    bar_state b = read_bar(hwnd, bar);
    bar_layout l = layout_of(r, bar, b);
    OffsetRect(&r, -wr.left, -wr.top);
    int shift = bar == SB_VERT ? -wr.top : -wr.left;
    fill(dc, r, track);
    auto span = [&](int from, int to) {
      return bar == SB_VERT ? RECT{r.left, from + shift, r.right, to + shift}
                            : RECT{from + shift, r.top, to + shift, r.bottom};
    };
    const bool off = b.disabled == ESB_DISABLE_BOTH || !needs_scrolling(b);
    arrow_glyph(dc, span(l.start, l.start + l.arrow), bar, true,
                off || (b.disabled & ESB_DISABLE_LTUP) ? glyph_off : glyph);
    arrow_glyph(dc, span(l.end - l.arrow, l.end), bar, false,
                off || (b.disabled & ESB_DISABLE_RTDN) ? glyph_off : glyph);
    if (l.has_thumb) {
      RECT t = span(l.thumb, l.thumb + l.thumb_len);
      int inset = std::max(2, (bar == SB_VERT ? r.right - r.left : r.bottom - r.top) / 5);
      if (bar == SB_VERT)
        InflateRect(&t, -inset, 0);
      else
        InflateRect(&t, 0, -inset);
      fill(dc, t, thumb);
    }
  }
  if ((style & WS_VSCROLL) && (style & WS_HSCROLL)) {
    RECT v = bar_rect(hwnd, SB_VERT), h = bar_rect(hwnd, SB_HORZ);
    RECT corner{v.left, h.top, v.right, h.bottom};
    OffsetRect(&corner, -wr.left, -wr.top);
    fill(dc, corner, track);
  }
  ReleaseDC(hwnd, dc);
}

void forget_scroll_bars(HWND hwnd) noexcept {
  auto& r = registry();
  std::lock_guard lk(r.mtx);
  r.windows.erase(hwnd);
}

}  // namespace tess::winsys
