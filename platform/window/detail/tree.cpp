/*
 * Keeps the window tree in order and does the geometry that rests on it: DPI scaling, frame
 * insets, screen positions and the choice of monitor. Rectangles are stored relative to the
 * parent's client area, so screen positions and visibility are found by walking up the parent
 * links. Windows are linked into one of three kinds of sibling list, ordered topmost first, and
 * linking asserts that the whole tree is still consistent. The functions take the table as an
 * argument and lock nothing themselves, so the caller must hold its guard throughout.
 */
#include "platform/window/detail/tree.hpp"

#include <algorithm>
#include <cassert>
#include <climits>

#include "platform/base/display_units.hpp"
#include "platform/window/geometry.hpp"

namespace tess::winsys::detail {

std::u16string to_u16(long long value) {
  auto text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

// Adding half the divisor rounds non-negative values to the nearest pixel, and the 64-bit product
// keeps the multiplication from overflowing.
int scale_for_dpi(int value, UINT dpi) {
  return static_cast<int>((static_cast<long long>(value) * dpi + default_dpi / 2) / default_dpi);
}

// Scales the size only; the top-left corner stays. A width of 101 going from 96 to 144 becomes
// (14544 + 48) / 96 = 152. A `from_dpi` of 0 leaves the size unchanged instead of dividing by
// zero.
RECT rect_for_dpi(const RECT& r, UINT from_dpi, UINT to_dpi) {
  auto scale = [&](LONG v) {
    return from_dpi == 0 ? v
                         : static_cast<LONG>((static_cast<long long>(v) * to_dpi + from_dpi / 2) / from_dpi);
  };
  return RECT{r.left, r.top, r.left + scale(r.right - r.left), r.top + scale(r.bottom - r.top)};
}

// Shrinks first, then shifts: in an area from 0 to 1000, a rectangle at left 900 with width 300
// moves to left 700, while one 1200 wide is cut to 1000 and starts at 0.
RECT fit_into_area(const RECT& r, const RECT& area) {
  const LONG width = std::min(r.right - r.left, area.right - area.left);
  const LONG height = std::min(r.bottom - r.top, area.bottom - area.top);
  const LONG left = std::clamp(r.left, area.left, std::max(area.left, area.right - width));
  const LONG top = std::clamp(r.top, area.top, std::max(area.top, area.bottom - height));
  return RECT{left, top, left + width, top + height};
}

// Scaling from the remembered origin keeps repeated changes from drifting. A width of 100 at DPI
// 144 becomes 67 at 96; scaling that 67 back would give 101, but the origin gives 100 again.
RECT suggest_for_dpi(window_record& w, UINT dpi, const RECT& work) {
  const auto same = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  // A window no longer at the last suggestion starts a new run from its present rectangle. `w.dpi`
  // must still be the DPI that rectangle was made for, so it may be updated only after this call.
  if (!w.dpi_origin || !same(w.rect, w.dpi_origin->suggested)) w.dpi_origin = {w.rect, w.dpi, {}};
  w.dpi_origin->suggested = fit_into_area(rect_for_dpi(w.dpi_origin->rect, w.dpi_origin->dpi, dpi), work);
  return w.dpi_origin->suggested;
}

// The result holds the thickness of each side, not a position. The first matching border style
// wins and the edge styles add to it; at default_dpi a plain WS_CAPTION window gets 3 on each side
// and 3 + 23 = 26 at the top.
RECT frame_insets(DWORD style, DWORD exstyle, UINT dpi) {
  int border = 0;
  if (style & WS_THICKFRAME) {
    border = scale_for_dpi(8, dpi);
  } else if ((style & WS_DLGFRAME) || (exstyle & WS_EX_DLGMODALFRAME)) {
    border = scale_for_dpi(3, dpi);
  } else if (style & WS_BORDER) {
    border = 1;
  }
  if (exstyle & WS_EX_CLIENTEDGE) border += scale_for_dpi(2, dpi);
  if (exstyle & WS_EX_STATICEDGE) border += 1;
  RECT r{border, border, border, border};
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so a test for non-zero would also
  // match a window with just one of them.
  if ((style & WS_CAPTION) == WS_CAPTION) r.top += scale_for_dpi(23, dpi);
  return r;
}

bool draws_own_caption(DWORD style, DWORD exstyle) {
  return (style & WS_CAPTION) == WS_CAPTION && !(style & WS_CHILD) && (exstyle & WS_EX_TOOLWINDOW);
}

// The box is a square in window coordinates, its side being the top inset with the caption less
// the one without. For a sizable tool window 200 wide at default_dpi that is 31 - 8 = 23, giving
// left 169, top 8, right 192, bottom 31. An empty rectangle means no box.
RECT caption_close_box(DWORD style, DWORD exstyle, UINT dpi, LONG width) {
  if (!draws_own_caption(style, exstyle) || !(style & WS_SYSMENU)) return RECT{};
  const RECT in = frame_insets(style, exstyle, dpi);
  const LONG border = frame_insets(style & ~WS_CAPTION, exstyle, dpi).top;
  const LONG size = in.top - border;
  return RECT{width - in.right - size, border, width - in.right, border + size};
}

// A record marked destroyed counts as missing even while it is still in the table. The returned
// pointer shares ownership, so the record outlives its removal for as long as the caller holds it.
window_ptr find_window(const window_table& t, HWND hwnd) {
  auto it = t.windows.find(hwnd);
  if (it == t.windows.end() || it->second->destroyed) return nullptr;
  return it->second;
}

window_ptr checked_window(const window_table& t, HWND hwnd) {
  auto w = find_window(t, hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Follows parents, not owners; a window is not its own descendant.
bool is_descendant(const window_table& t, HWND ancestor, HWND hwnd) {
  auto w = find_window(t, hwnd);
  while (w && w->parent != nullptr) {
    if (w->parent == ancestor) return true;
    w = find_window(t, w->parent);
  }
  return false;
}

HWND top_level_of(const window_table& t, HWND hwnd) {
  auto w = find_window(t, hwnd);
  while (w && w->parent != nullptr) {
    auto p = find_window(t, w->parent);
    // With the parent's record gone, the last window reached stands as the top.
    if (!p) break;
    w = p;
  }
  return w ? w->hwnd : nullptr;
}

std::vector<HWND> thread_top_levels(const window_table& t, DWORD tid) {
  std::vector<HWND> out;
  for (HWND h : t.top_levels)
    if (auto w = find_window(t, h); w && w->thread_id == tid) out.push_back(h);
  return out;
}

// Recurses with client_origin up to the top-level window, whose rectangle is already in screen
// coordinates. A child at (10, 10) in a window at (100, 50) with its client area at (8, 31) lands
// at (118, 91).
POINT window_origin(const window_table& t, const window_record& w) {
  POINT p{w.rect.left, w.rect.top};
  if (w.parent != nullptr) {
    if (auto parent = find_window(t, w.parent)) {
      auto c = client_origin(t, *parent);
      p.x += c.x;
      p.y += c.y;
    }
  }
  return p;
}

POINT client_origin(const window_table& t, const window_record& w) {
  auto p = window_origin(t, w);
  return POINT{p.x + w.client.left, p.y + w.client.top};
}

RECT window_rect_on_screen(const window_table& t, const window_record& w) {
  auto p = window_origin(t, w);
  return RECT{p.x, p.y, p.x + (w.rect.right - w.rect.left), p.y + (w.rect.bottom - w.rect.top)};
}

RECT client_rect_on_screen(const window_table& t, const window_record& w) {
  auto p = client_origin(t, w);
  return RECT{p.x, p.y, p.x + (w.client.right - w.client.left), p.y + (w.client.bottom - w.client.top)};
}

// A hidden or message-only ancestor hides everything below it, whatever the child's own style
// says.
bool really_visible(const window_table& t, const window_record& w) {
  const window_record* cur = &w;
  window_ptr hold;
  for (;;) {
    if (!(cur->style & WS_VISIBLE) || cur->message_only) return false;
    if (cur->parent == nullptr) return true;
    hold = find_window(t, cur->parent);
    if (!hold) return false;
    // `hold` keeps the record alive while the raw pointer refers to it.
    cur = hold.get();
  }
}

// The pointer leads into the table, so use it only while the guard is held. Null means the parent
// is gone.
std::vector<HWND>* sibling_list(window_table& t, const window_record& w) {
  if (w.message_only) return &t.message_windows;
  if (w.parent == nullptr) return &t.top_levels;
  auto p = find_window(t, w.parent);
  return p ? &p->children : nullptr;
}

// Lists each parent before its children and leaves out `hwnd` itself.
void collect_descendants(const window_table& t, HWND hwnd, std::vector<HWND>& out) {
  auto w = find_window(t, hwnd);
  if (!w) return;
  for (HWND c : w->children) {
    out.push_back(c);
    collect_descendants(t, c, out);
  }
}

void unlink_window(window_table& t, window_record& w) {
  if (auto* list = sibling_list(t, w)) std::erase(*list, w.hwnd);
}

bool tree_is_consistent(const window_table& t) {
  const auto& s = t;
  auto listed_once = [](const std::vector<HWND>& list, HWND h) {
    return std::count(list.begin(), list.end(), h) == 1;
  };
  bool topmost_band = true;
  for (HWND h : s.top_levels) {
    auto w = find_window(t, h);
    if (!w || w->parent != nullptr || w->message_only || !listed_once(s.top_levels, h)) return false;
    bool topmost = (w->exstyle & WS_EX_TOPMOST) != 0;
    if (topmost && !topmost_band) return false;
    // Once a window without the topmost style is seen, a later topmost one breaks the order.
    topmost_band = topmost_band && topmost;
  }
  for (HWND h : s.message_windows) {
    auto w = find_window(t, h);
    if (!w || !w->message_only || !listed_once(s.message_windows, h)) return false;
  }
  for (auto& [h, w] : s.windows) {
    if (w->destroyed || w->hwnd != h) return false;
    for (HWND c : w->children) {
      auto cw = find_window(t, c);
      if (!cw || cw->parent != h || !listed_once(w->children, c)) return false;
    }
    if (w->parent != nullptr) {
      auto p = find_window(t, w->parent);
      // A window being created is not linked yet only for the moment of insertion.
      if (!p || !listed_once(p->children, h)) return false;
    }
  }
  return true;
}

// The window must already be in the table under its handle, or the closing check fails.
void link_window(window_table& t, window_record& w, HWND after) {
  auto* list = sibling_list(t, w);
  if (list == nullptr) return;
  // Removing it first makes this a move for a window already linked. It must come before any
  // iterator is taken, since erasing invalidates them.
  std::erase(*list, w.hwnd);
  if (w.parent == nullptr && !w.message_only) {
    // Top-level windows: the topmost band first.
    if (after == HWND_TOPMOST) w.exstyle |= WS_EX_TOPMOST;
    if (after == HWND_NOTOPMOST) w.exstyle &= ~WS_EX_TOPMOST;
    bool topmost = (w.exstyle & WS_EX_TOPMOST) != 0;
    auto band_begin = list->begin();
    auto band_end = list->begin();
    while (band_end != list->end()) {
      auto o = find_window(t, *band_end);
      if (!o || !(o->exstyle & WS_EX_TOPMOST)) break;
      ++band_end;
    }
    // For topmost A, B followed by normal C, D, a topmost window may go into positions 0 to 2 and
    // a normal one into 2 to 4.
    if (!topmost) {
      band_begin = band_end;
      band_end = list->end();
    }
    if (after == HWND_BOTTOM) {
      list->insert(band_end, w.hwnd);
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
      list->insert(band_begin, w.hwnd);
    } else {
      auto it = std::find(band_begin, band_end, after);
      // An `after` outside the band falls back to the band's start: a normal window put after A
      // lands just before C.
      list->insert(it == band_end ? band_begin : it + 1, w.hwnd);
    }
    assert(tree_is_consistent(t));
    return;
  }
  if (after == HWND_BOTTOM) {
    list->push_back(w.hwnd);
  } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    list->insert(list->begin(), w.hwnd);
  } else {
    auto it = std::find(list->begin(), list->end(), after);
    list->insert(it == list->end() ? list->begin() : it + 1, w.hwnd);
  }
  assert(tree_is_consistent(t));
}

namespace {
long long overlap(const RECT& a, const RECT& b) {
  long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
  long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return (w > 0 && h > 0) ? w * h : 0;
}
// Squared distance, 0 inside. Right and bottom are exclusive, hence the + 1: x 1920 is 1 away from
// a monitor ending at 1920 and 0 from its neighbour starting there.
long long distance(const RECT& r, POINT p) {
  long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
  long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
  return dx * dx + dy * dy;
}
}  // namespace

// Ties go to the earlier monitor. An empty list also gives 0, so check for that before indexing.
std::size_t monitor_index_for_point(const std::vector<monitor>& mons, POINT pt) {
  std::size_t best = 0;
  long long best_d = LLONG_MAX;
  for (std::size_t i = 0; i < mons.size(); ++i) {
    auto d = distance(mons[i].rect, pt);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

std::size_t monitor_index_for_rect(const std::vector<monitor>& mons, const RECT& r) {
  std::size_t best = SIZE_MAX;
  long long best_a = 0;
  for (std::size_t i = 0; i < mons.size(); ++i) {
    auto a = overlap(mons[i].rect, r);
    if (a > best_a) {
      best_a = a;
      best = i;
    }
  }
  if (best != SIZE_MAX) return best;
  // With no overlap, as for an empty rectangle, the monitor nearest the centre is taken.
  return monitor_index_for_point(mons, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

}  // namespace tess::winsys::detail
