/*
 * Tracks which parts of windows need painting and carries the drawn pixels to the display.
 * Invalidation gathers in a window's update region and frame flag; BeginPaint takes both and
 * returns a DC clipped to that region, and EndPaint reports the painted rectangle to the backend.
 * The windows of one tree draw into a single backing surface owned by the top-level window, so
 * client coordinates are shifted by an offset into it. Scrolling moves pixels within that surface
 * and invalidates what they leave behind. Window records are used under the window table lock,
 * which is released before messages are sent or painted areas are reported.
 */
#include "platform/window/paint.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/window/detail/painting.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/windows.hpp"

using namespace tess::winsys::detail;

namespace {

// An inverted rectangle becomes an empty one: left 10 and right 4 give width 0, not -6.
cairo_rectangle_int_t to_cairo(const RECT& r) {
  return cairo_rectangle_int_t{r.left, r.top, std::max(0, static_cast<int>(r.right - r.left)),
                               std::max(0, static_cast<int>(r.bottom - r.top))};
}

RECT client_size(const window_record& w) {
  return RECT{0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top};
}

// An explicit flag decides first, and RDW_ALLCHILDREN wins if both are given. Otherwise the style
// does: a parent without WS_CLIPCHILDREN draws over its children, so they must be painted again
// with it.
bool children_included(const window_record& w, UINT flags) {
  if (flags & RDW_ALLCHILDREN) return true;
  if (flags & RDW_NOCHILDREN) return false;
  return !(w.style & WS_CLIPCHILDREN);
}

// Applies invalidation or validation to the window and, as asked, its children. `area` is in
// the window's client coordinates (null: all of it).
void redraw_recursive(const window_table& t, window_record& w, const cairo_region_t* area, UINT flags) {
  // The request is cut to the client area, so an update region gains nothing outside the window.
  region_ptr part(cairo_region_create_rectangle(&(const cairo_rectangle_int_t&)to_cairo(client_size(w))));
  if (area != nullptr) cairo_region_intersect(part.get(), area);
  if (flags & RDW_INVALIDATE) {
    if (!cairo_region_is_empty(part.get())) {
      // A null update region means that nothing is due; it is created on first need and dropped
      // when validation empties it.
      if (!w.update) w.update.reset(cairo_region_create());
      cairo_region_union(w.update.get(), part.get());
      if (flags & RDW_ERASE) w.erase_pending = true;
    }
    // The frame lies outside the client area, so a request limited to an area leaves it alone.
    if ((flags & RDW_FRAME) && area == nullptr) w.frame_pending = true;
  } else if (flags & RDW_VALIDATE) {
    if (w.update) {
      cairo_region_subtract(w.update.get(), part.get());
      // With the last due pixel validated there is nothing left to erase for, so the pending erase
      // goes with the region.
      if (cairo_region_is_empty(w.update.get())) {
        w.update.reset();
        w.erase_pending = false;
      }
    }
    if (flags & RDW_NOFRAME) w.frame_pending = false;
    if (flags & RDW_NOERASE) w.erase_pending = false;
  }
  if (!children_included(w, flags)) return;
  for (HWND c : w.children) {
    auto cw = find_window(t, c);
    if (!cw || !(cw->style & WS_VISIBLE)) continue;
    // The area in the child's client coordinates.
    int dx = cw->rect.left + cw->client.left, dy = cw->rect.top + cw->client.top;
    region_ptr child_area(cairo_region_copy(part.get()));
    cairo_region_translate(child_area.get(), -dx, -dy);
    UINT child_flags = (flags & ~RDW_FRAME) | ((flags & RDW_FRAME) && area == nullptr ? RDW_FRAME : 0);
    if (area == nullptr) {
      // Passing RDW_ALLCHILDREN down means that the WS_CLIPCHILDREN test applies only to the
      // window the request started at; below it the whole visible subtree follows.
      redraw_recursive(t, *cw, nullptr, child_flags | RDW_ALLCHILDREN);
    } else {
      if (cairo_region_is_empty(child_area.get())) continue;
      redraw_recursive(t, *cw, child_area.get(), child_flags | RDW_ALLCHILDREN);
    }
  }
}

// A window with only its frame pending counts too, although its update region is null.
bool needs_paint(const window_record& w) {
  return (w.update && !cairo_region_is_empty(w.update.get())) || w.frame_pending;
}

// Searches depth first, a window before its children, so a parent is painted before what lies on
// it. `under_filter` turns true at the filter window and stays so below it; windows above are
// passed through without matching.
HWND find_in(const window_table& t, HWND hwnd, DWORD tid, HWND filter, bool under_filter) {
  auto w = find_window(t, hwnd);
  // A hidden window, or one with redrawing off, takes its whole subtree out of the search.
  if (!w || !(w->style & WS_VISIBLE) || w->redraw_off) return nullptr;
  bool matches = under_filter || filter == nullptr || filter == hwnd;
  if (matches && w->thread_id == tid && needs_paint(*w)) return hwnd;
  for (HWND c : w->children)
    if (HWND h = find_in(t, c, tid, filter, matches)) return h;
  return nullptr;
}

void update_now(HWND hwnd, bool children) {
  bool paint = false;
  std::vector<HWND> kids;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    if (!w || !really_visible(*wt, *w)) return;
    // The decision is made and the children copied under the lock, because the WM_PAINT handler
    // runs without it and may change the tree. Each child is looked up again in its own call, so
    // one that has gone is skipped.
    paint = needs_paint(*w) && !w->redraw_off;
    if (children) kids = w->children;
  }
  if (paint) SendMessageW(hwnd, WM_PAINT, 0, 0);
  for (HWND c : kids) update_now(c, true);
}

// Moves the pixels that land in `landed` (client coordinates; the client starts at `off` in the
// window) by (dx, dy) in the window's pixels.
void move_pixels(cairo_surface_t* backing, const cairo_region_t* landed, POINT off, int dx, int dy) {
  cairo_rectangle_int_t source;
  cairo_region_get_extents(landed, &source);
  // The region says where pixels arrive, so they come from there minus the move.
  source.x -= dx;
  source.y -= dy;
  if (dx == 0) {
    // Rows move in place, rectangles (in bands from the top) and rows in the order that reads
    // every row before it is written.
    cairo_surface_flush(backing);
    unsigned char* data = cairo_image_surface_get_data(backing);
    const int stride = cairo_image_surface_get_stride(backing);
    for (int i = 0, n = cairo_region_num_rectangles(landed); i < n; ++i) {
      cairo_rectangle_int_t r;
      // Moving up by 3 (dy = -3), row 0 reads row 3 before row 3 is overwritten from row 6, so the
      // work goes downwards. Moving down needs the reverse, from the last rectangle's bottom row.
      cairo_region_get_rectangle(landed, dy < 0 ? i : n - 1 - i, &r);
      for (int k = 0; k < r.height; ++k) {
        const int y = r.y + off.y + (dy < 0 ? k : r.height - 1 - k);
        unsigned char* to = data + static_cast<std::ptrdiff_t>(y) * stride + (r.x + off.x) * 4;
        // Subtracting dy rows gives the source: for dy = -3 it lies three rows further down. A
        // pixel takes 4 bytes.
        std::memmove(to, to - static_cast<std::ptrdiff_t>(dy) * stride, static_cast<size_t>(r.width) * 4);
      }
    }
    // The bytes were changed behind cairo's back, so it must be told before it uses the surface
    // again.
    cairo_surface_mark_dirty(backing);
  } else {
    // Through a copy: the source and the destination overlap.
    surface_ptr copy(
        cairo_surface_create_similar_image(backing, CAIRO_FORMAT_ARGB32, source.width, source.height));
    cairo_t* cr = cairo_create(copy.get());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The negative offset puts the top left pixel of the source at (0, 0) of the copy.
    cairo_set_source_surface(cr, backing, -(source.x + off.x), -(source.y + off.y));
    cairo_paint(cr);
    cairo_destroy(cr);
    cr = cairo_create(backing);
    // The region may have gaps inside its extents. Clipping to its rectangles keeps the pixels in
    // those gaps as they are.
    for (int i = 0, n = cairo_region_num_rectangles(landed); i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(landed, i, &r);
      cairo_rectangle(cr, r.x + off.x, r.y + off.y, r.width, r.height);
    }
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, copy.get(), source.x + dx + off.x, source.y + dy + off.y);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
}

}  // namespace

namespace tess::winsys::detail {

void invalidate_frame(HWND hwnd) {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, hwnd);
  // A client area that fills the whole window leaves no frame to paint.
  if (!w || (w->client == RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top})) return;
  w->frame_pending = true;
  wake(w->queue);
}

HWND find_window_to_paint(const window_table& t, DWORD tid, HWND filter) {
  for (HWND h : t.top_levels)
    if (HWND found = find_in(t, h, tid, filter, false)) return found;
  return nullptr;
}

COLORREF unpainted_colour(const window_record& top) {
  constexpr COLORREF dark_face = RGB(0x20, 0x20, 0x20);
  constexpr std::uintptr_t last_system_colour = 30;
  // #32770 is the class name of standard dialogs.
  const bool dialog = top.dialog != nullptr || (top.cls && top.cls->name == u"#32770");
  COLORREF colour = GetSysColor(dialog ? COLOR_3DFACE : COLOR_WINDOW);
  HBRUSH brush = top.cls ? top.cls->background : nullptr;
  const auto value = reinterpret_cast<std::uintptr_t>(brush);
  // Small values stand for system colours and are not pointers, so they are sorted out before the
  // object lookup: 6 means colour index 5.
  if (value > 0 && value <= last_system_colour + 1) {
    colour = GetSysColor(static_cast<int>(value - 1));  // a system colour index + 1
  } else if (auto* object = tess::find_gdi_object(brush); object && object->kind() == tess::gdi_kind::brush) {
    colour = static_cast<HBRUSH__*>(object)->color;
  }
  // A light background would flash in a dark window. The sum of the three channels must exceed 384
  // to count as light: white has 765 and is replaced, while dark_face itself has 96.
  if (has_dark_frame(top) && GetRValue(colour) + GetGValue(colour) + GetBValue(colour) > 3 * 128)
    colour = dark_face;
  return colour;
}

// Returns the top-level window's surface, made again when the window size has changed. The window
// owns it and a later call may replace it, so a caller that keeps it beyond the lock needs its own
// reference.
cairo_surface_t* backing_of(window_record& top) {
  const int width = std::max(1, static_cast<int>(top.rect.right - top.rect.left));
  const int height = std::max(1, static_cast<int>(top.rect.bottom - top.rect.top));
  int kept_width = 0, kept_height = 0;
  if (top.backing) {
    kept_width = cairo_image_surface_get_width(top.backing.get());
    kept_height = cairo_image_surface_get_height(top.backing.get());
    if (kept_width == width && kept_height == height) return top.backing.get();
  }
  surface_ptr fresh;
  display_backend* backend = state().backend.load();
  if (backend != nullptr && !(top.exstyle & WS_EX_LAYERED))
    fresh.reset(backend->make_window_pixels(width, height));
  // Recorded before the fallback below, since afterwards `fresh` is set either way. ScrollWindowEx
  // reads it to decide whether the display may move the pixels.
  top.backing_on_display = fresh != nullptr;
  if (!fresh) fresh.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_t* cr = cairo_create(fresh.get());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (!(top.exstyle & WS_EX_LAYERED)) {
    // Until the window paints them, the pixels it has not had show its background (the surface
    // starts transparent black).
    const COLORREF colour = unpainted_colour(top);
    cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
    // With the even-odd rule the two nested rectangles fill only what lies between them. Growing
    // from 800x600 to 1000x700 colours the new strips at the right and bottom; with no old surface
    // everything is filled.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_rectangle(cr, 0, 0, kept_width, kept_height);
    cairo_fill(cr);
  }
  if (top.backing) {
    cairo_rectangle(cr, 0, 0, kept_width, kept_height);
    // Under the SOURCE operator, painting beyond the old surface would write transparent pixels
    // over the background just filled, hence the clip.
    cairo_clip(cr);
    cairo_set_source_surface(cr, top.backing.get(), 0, 0);
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  // The old surface is released here, after its pixels have been copied.
  top.backing = std::move(fresh);
  return top.backing.get();
}

// Gives the client origin in pixels of the backing surface. A client area at (108, 131) on screen
// in a top-level window at (100, 100) gives (8, 31).
POINT offset_in_top(const window_table& t, const window_record& w) {
  auto top = find_window(t, top_level_of(t, w.hwnd));
  auto o = client_origin(t, w);
  if (!top) return POINT{w.client.left, w.client.top};
  auto to = window_origin(t, *top);
  return POINT{o.x - to.x, o.y - to.y};
}

// Returns the part of the client area that can be seen, in coordinates of the top-level window and
// so of its backing surface.
region_ptr visible_client_region(const window_table& t, const window_record& w) {
  auto top = find_window(t, top_level_of(t, w.hwnd));
  POINT top_origin = top ? window_origin(t, *top) : window_origin(t, w);
  auto to_top = [&](RECT r) {
    OffsetRect(&r, -top_origin.x, -top_origin.y);
    return to_cairo(r);
  };
  auto rc = to_top(client_rect_on_screen(t, w));
  region_ptr vis(cairo_region_create_rectangle(&rc));
  // Clipped by every ancestor's client area and, for WS_CLIPSIBLINGS, by siblings above.
  const window_record* cur = &w;
  window_ptr hold;
  while (cur->parent != nullptr) {
    auto parent = find_window(t, cur->parent);
    if (!parent) break;
    auto pr = to_top(client_rect_on_screen(t, *parent));
    cairo_region_intersect_rectangle(vis.get(), &pr);
    // Tested at each level on the way up, so a sibling that covers an ancestor cuts this window as
    // well.
    if (cur->style & WS_CLIPSIBLINGS) {
      for (HWND sib : parent->children) {
        // Siblings before the current window in the list are the ones above it, so the walk stops
        // at the window itself.
        if (sib == cur->hwnd) break;
        auto sw = find_window(t, sib);
        if (!sw || !(sw->style & WS_VISIBLE)) continue;
        auto sr = to_top(window_rect_on_screen(t, *sw));
        cairo_region_subtract_rectangle(vis.get(), &sr);
      }
    }
    // `hold` keeps the parent's record alive while the raw pointer `cur` refers to it. Assigning
    // it may release the previous record, so `cur` must move on at once.
    hold = parent;
    cur = hold.get();
  }
  if (w.style & WS_CLIPCHILDREN) {
    for (HWND c : w.children) {
      auto cw = find_window(t, c);
      if (!cw || !(cw->style & WS_VISIBLE)) continue;
      auto cr = to_top(window_rect_on_screen(t, *cw));
      cairo_region_subtract_rectangle(vis.get(), &cr);
    }
  }
  return vis;
}

HDC make_window_dc(const window_table& t, window_record& w, const cairo_region_t* clip) {
  auto top = find_window(t, top_level_of(t, w.hwnd));
  if (!top) return nullptr;
  auto* surface = backing_of(*top);
  auto vis = visible_client_region(t, w);
  auto off = offset_in_top(t, w);
  // The clip comes in client coordinates and has to be shifted before it can meet the visible
  // region.
  if (clip != nullptr) {
    region_ptr c(cairo_region_copy(clip));
    cairo_region_translate(c.get(), off.x, off.y);
    cairo_region_intersect(vis.get(), c.get());
  }
  HDC dc = tess::create_surface_dc(surface);
  dc->hwnd = w.hwnd;
  // EndPaint uses this origin to turn the paint rectangle back into surface coordinates.
  dc->origin = off;
  for (int i = 0, n = cairo_region_num_rectangles(vis.get()); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(vis.get(), i, &r);
    cairo_rectangle(dc->cr, r.x, r.y, r.width, r.height);
  }
  cairo_clip(dc->cr);  // an empty path clips everything away
  // Comes after the clip, whose rectangles are already in surface coordinates; done earlier, it
  // would shift them a second time. From here on, drawing uses client coordinates.
  cairo_translate(dc->cr, off.x, off.y);
  return dc;
}

}  // namespace tess::winsys::detail

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) noexcept {
  if (hwnd == nullptr) {
    std::vector<HWND> tops;
    {
      auto wt = state().windows.lock();
      // The list is copied because each nested call takes the lock itself.
      tops = wt->top_levels;
    }
    for (HWND h : tops) RedrawWindow(h, rect, nullptr, flags);
    return TRUE;
  }
  bool scrolled_unshown = false;  // validated without a paint: the pixels a scroll moved go now
  {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, hwnd);
    if (!w) return FALSE;
    // Pixels moved by a scroll may be waiting to be shown with the next paint. Validation can
    // cancel that paint, so it is noted here that some are waiting.
    if (flags & RDW_VALIDATE) {
      auto top = find_window(*wt, top_level_of(*wt, hwnd));
      scrolled_unshown = top && !IsRectEmpty(&top->scrolled_unshown);
    }
    if (flags & (RDW_INVALIDATE | RDW_VALIDATE)) {
      if (rect != nullptr) {
        region_ptr area(cairo_region_create_rectangle(&(const cairo_rectangle_int_t&)to_cairo(*rect)));
        redraw_recursive(*wt, *w, area.get(), flags);
      } else {
        redraw_recursive(*wt, *w, nullptr, flags);
      }
    }
    if (flags & RDW_INVALIDATE) wake(w->queue);
  }
  if (scrolled_unshown) backend_window_painted(hwnd, RECT{});
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    // Painting at once happens only on the window's own thread. For another thread the area stays
    // in the update region.
    if (!w || w->thread_id != current_thread_id()) return TRUE;
    // update_now takes the lock itself and sends messages, so it must be free here.
    wt.unlock();
    update_now(hwnd, (flags & RDW_ALLCHILDREN) || !(flags & RDW_NOCHILDREN));
  }
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) noexcept {
  return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

// Works in three steps. Under the lock it finds which pixels can be reused and moves them, or
// leaves a big move to the display; without the lock it offers the move to the backend; last it
// invalidates what no pixel could be moved to.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update_region,
                   LPRECT update, UINT flags) noexcept {
  if (update_region != nullptr || (flags & SW_SCROLLCHILDREN)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  RECT moved_in_top{};
  region_ptr uncovered;
  bool shown_with_paint = false;  // the moved pixels go to the display with the uncovered ones
  bool display_may_move = false;  // one rectangle moved: the display may move its pixels itself
  // Pixels the display shows from, left for it to move (where they land, the client's offset).
  surface_ptr unmoved;
  region_ptr unmoved_landed;
  POINT unmoved_off{};
  {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, hwnd);
    if (!w) return 0;
    RECT area = client_size(*w);
    if (scroll) IntersectRect(&area, &area, scroll);
    if (clip) IntersectRect(&area, &area, clip);
    const cairo_rectangle_int_t whole = to_cairo(area);
    uncovered.reset(cairo_region_create_rectangle(&whole));
    // Where pixels land: inside the area, from pixels of the area the window shows.
    const POINT off = offset_in_top(*wt, *w);
    region_ptr shown(visible_client_region(*wt, *w));
    cairo_region_translate(shown.get(), -off.x, -off.y);
    cairo_region_intersect_rectangle(shown.get(), &whole);
    region_ptr landed(cairo_region_copy(shown.get()));
    // Only pixels that were visible and arrive at a visible place are kept. In an area 100 rows
    // high with dy = -10, rows 0..90 receive pixels and rows 90..100 are left uncovered.
    cairo_region_translate(landed.get(), dx, dy);
    cairo_region_intersect(landed.get(), shown.get());
    cairo_region_subtract(uncovered.get(), landed.get());
    auto top = find_window(*wt, top_level_of(*wt, hwnd));
    if (top && !cairo_region_is_empty(landed.get())) {
      cairo_surface_t* backing = backing_of(*top);
      cairo_rectangle_int_t e;
      cairo_region_get_extents(landed.get(), &e);
      moved_in_top = RECT{e.x + off.x, e.y + off.y, e.x + off.x + e.width, e.y + off.y + e.height};
      // What the scroll uncovered is painted soon: one push to the display then takes both.
      shown_with_paint = (flags & SW_INVALIDATE) && !cairo_region_is_empty(uncovered.get());
      display_may_move = cairo_region_num_rectangles(landed.get()) == 1;
      // A big move is left to the display, which moves the pixels in its memory (they are in it)
      // at the cost of a round trip to it; a small one costs less copied here.
      constexpr std::int64_t moved_by_display = std::int64_t{1} << 20;  // bytes
      // At 4 bytes a pixel, a moved area of 512x512 just reaches the limit.
      if (display_may_move && top->backing_on_display &&
          std::int64_t{e.width} * e.height * 4 >= moved_by_display) {
        cairo_surface_flush(backing);
        // The extra reference keeps the surface alive once the lock is released, even if the
        // window gets a new one in the meantime.
        unmoved.reset(cairo_surface_reference(backing));
        unmoved_landed = std::move(landed);
        unmoved_off = off;
      } else {
        move_pixels(backing, landed.get(), off, dx, dy);
      }
    }
    // The update region inside the area moves with its pixels.
    if (w->update) {
      // Areas still due for painting must follow their content: rows 50..60 become 40..50 with dy
      // = -10. What is shifted out of the area is dropped, and what lay outside it stays.
      region_ptr inside(cairo_region_copy(w->update.get()));
      cairo_region_intersect_rectangle(inside.get(), &whole);
      cairo_region_subtract_rectangle(w->update.get(), &whole);
      cairo_region_translate(inside.get(), dx, dy);
      cairo_region_intersect_rectangle(inside.get(), &whole);
      cairo_region_union(w->update.get(), inside.get());
    }
  }
  const bool moved_on_display =
      display_may_move && backend_window_scrolled(hwnd, moved_in_top, POINT{dx, dy}, unmoved.get());
  if (unmoved && moved_on_display) {
    cairo_surface_mark_dirty(unmoved.get());
  } else if (unmoved) {
    auto wt = state().windows.lock();
    auto top = find_window(*wt, top_level_of(*wt, hwnd));
    // The lock was free during the backend call, so the window may have a new surface. Our
    // reference rules out a new one at the same address, so comparing pointers is enough.
    if (top && top->backing.get() == unmoved.get()) {
      move_pixels(unmoved.get(), unmoved_landed.get(), unmoved_off, dx, dy);
    } else {
      // Made again meanwhile (resized): what moved is painted again.
      moved_in_top = RECT{};
      // InvalidateRect takes the lock again, so it is released first.
      wt.unlock();
      InvalidateRect(hwnd, nullptr, FALSE);
    }
  }
  if (!IsRectEmpty(&moved_in_top) && !moved_on_display) {
    // If a paint is coming, the moved area is added to scrolled_unshown to go out with it;
    // otherwise it is reported now.
    if (shown_with_paint) {
      auto wt = state().windows.lock();
      if (auto top = find_window(*wt, top_level_of(*wt, hwnd)))
        UnionRect(&top->scrolled_unshown, &top->scrolled_unshown, &moved_in_top);
    } else {
      backend_window_painted(hwnd, moved_in_top);
    }
  }
  cairo_rectangle_int_t e{};
  cairo_region_get_extents(uncovered.get(), &e);
  const RECT uncovered_rect{e.x, e.y, e.x + e.width, e.y + e.height};
  if (update) *update = uncovered_rect;
  if (flags & SW_INVALIDATE) {
    // Goes rectangle by rectangle because the bounding box can be far too big. A 100x100 area
    // scrolled by (10, 10) uncovers an L ten pixels wide, whose box is the whole area.
    for (int i = 0, n = cairo_region_num_rectangles(uncovered.get()); i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(uncovered.get(), i, &r);
      const RECT part{r.x, r.y, r.x + r.width, r.y + r.height};
      InvalidateRect(hwnd, &part, (flags & SW_ERASE) ? TRUE : FALSE);
    }
  }
  if (cairo_region_is_empty(uncovered.get())) return NULLREGION;
  return cairo_region_num_rectangles(uncovered.get()) == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) noexcept {
  // Validating the whole window also cancels a pending erase; for a part, the erase is still
  // needed while other areas remain due.
  return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE | (rect ? 0 : RDW_NOERASE));
}

BOOL UpdateWindow(HWND hwnd) noexcept {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  update_now(hwnd, true);
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w) return FALSE;
  RECT r{};
  if (w->update && !cairo_region_is_empty(w->update.get())) {
    cairo_rectangle_int_t e;
    // This is the bounding box, so it may include pixels between the due areas that are not due
    // themselves.
    cairo_region_get_extents(w->update.get(), &e);
    r = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  }
  if (rect) *rect = r;
  return IsRectEmpty(&r) ? FALSE : TRUE;
}

// Takes the pending work in two steps, the frame first and then the client area, with the lock
// released for the messages sent between and after them.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) noexcept {
  if (ps == nullptr) return nullptr;
  *ps = PAINTSTRUCT{};
  bool frame = false;
  {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, hwnd);
    if (!w) return nullptr;
    frame = w->frame_pending;
    // Cleared before WM_NCPAINT is sent, so a frame invalidated by the handler counts as new work.
    w->frame_pending = false;
  }
  if (frame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
  HDC dc = nullptr;
  bool erase = false;
  {
    auto wt = state().windows.lock();
    // The WM_NCPAINT handler may have destroyed the window, so it is looked up again.
    auto w = find_window(*wt, hwnd);
    if (!w) return nullptr;
    // Releasing the region empties the window's update, so the window is no longer due, and
    // anything invalidated from here on starts a new region. With nothing due the region is empty
    // and the DC is clipped to nothing.
    region_ptr area(w->update ? w->update.release() : cairo_region_create());
    erase = w->erase_pending;
    w->erase_pending = false;
    cairo_rectangle_int_t e;
    cairo_region_get_extents(area.get(), &e);
    ps->rcPaint = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
    dc = make_window_dc(*wt, *w, area.get());
    w->painting = dc;
  }
  ps->hdc = dc;
  ps->fErase = TRUE;
  // A nonzero answer means that the handler has drawn the background, and fErase then tells the
  // painter that no erasing is left to do.
  if (erase && dc != nullptr)
    ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) noexcept {
  if (ps == nullptr || ps->hdc == nullptr) return TRUE;
  RECT dirty = ps->rcPaint;
  // The origin is read from the DC, so this must come before DeleteDC.
  OffsetRect(&dirty, ps->hdc->origin.x, ps->hdc->origin.y);
  {
    auto wt = state().windows.lock();
    // Cleared only if it is still this DC, so that ending one paint does not forget another begun
    // since.
    if (auto w = find_window(*wt, hwnd); w && w->painting == ps->hdc) w->painting = nullptr;
  }
  DeleteDC(ps->hdc);
  backend_window_painted(hwnd, dirty);
  return TRUE;
}

HDC GetDC(HWND hwnd) noexcept {
  auto wt = state().windows.lock();
  if (hwnd == nullptr) {
    // A screen DC: drawing goes nowhere, measuring works.
    cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    HDC dc = tess::create_surface_dc(screen);
    cairo_surface_destroy(screen);  // the context keeps it
    return dc;
  }
  auto w = checked_window(*wt, hwnd);
  if (!w) return nullptr;
  // Clipped to what is visible but not to the update region, so drawing outside WM_PAINT reaches
  // the whole visible client area. The caller gives the DC back with ReleaseDC.
  return make_window_dc(*wt, *w, nullptr);
}

int ReleaseDC(HWND hwnd, HDC dc) noexcept {
  // A memory DC is not released here: the call returns 0 and leaves it alive.
  if (dc == nullptr || dc->memory) return 0;
  // Read before DeleteDC, after which the DC must not be touched.
  bool window_dc = dc->hwnd != nullptr;
  DeleteDC(dc);
  if (window_dc) {
    // A window DC draws only within its window: that part of the top-level window changed.
    RECT changed{0, 0, 0x7fff, 0x7fff};
    {
      auto wt = state().windows.lock();
      auto w = find_window(*wt, hwnd);
      auto top = w ? find_window(*wt, top_level_of(*wt, hwnd)) : window_ptr{};
      // If the window or its top-level window is gone, the oversized default rectangle stands.
      // Otherwise it is the window's rectangle relative to the top-level one: a window at (150,
      // 120) in one at (100, 100) starts at (50, 20).
      if (w && top) {
        const POINT at = window_origin(*wt, *w), top_at = window_origin(*wt, *top);
        changed = RECT{at.x - top_at.x, at.y - top_at.y, at.x - top_at.x + (w->rect.right - w->rect.left),
                       at.y - top_at.y + (w->rect.bottom - w->rect.top)};
      }
    }
    backend_window_painted(hwnd, changed);
  }
  return 1;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w) return FALSE;
  if (!(w->exstyle & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  w->layered_key = key;
  w->layered_alpha = alpha;
  w->layered_flags = flags;
  w->layered.reset();  // back to painting through WM_PAINT
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  // Content given through UpdateLayeredWindow excludes these attributes, so the query fails until
  // SetLayeredWindowAttributes drops that content.
  if (!w || !(w->exstyle & WS_EX_LAYERED) || w->layered) return FALSE;
  if (key) *key = w->layered_key;
  if (alpha) *alpha = w->layered_alpha;
  if (flags) *flags = w->layered_flags;
  return TRUE;
}

// Moves and sizes the window first, then replaces its content with a copy of the source, and
// reports the whole window as changed. Only a layered window without a parent is accepted.
BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* dstPos, SIZE* size, HDC src, POINT* srcPos, COLORREF key,
                         BLENDFUNCTION* blend, DWORD flags) noexcept {
  RECT rect{};
  {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, hwnd);
    if (!w) return FALSE;
    if (!(w->exstyle & WS_EX_LAYERED) || w->parent != nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    rect = w->rect;
  }
  // A missing position or size keeps the current one.
  int x = dstPos ? dstPos->x : rect.left, y = dstPos ? dstPos->y : rect.top;
  int cx = size ? size->cx : rect.right - rect.left, cy = size ? size->cy : rect.bottom - rect.top;
  if (cx <= 0 || cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (x != rect.left || y != rect.top || cx != rect.right - rect.left || cy != rect.bottom - rect.top)
    SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  // SetWindowPos is called without the lock, and the window may be gone afterwards, so the record
  // is fetched again.
  auto wt = state().windows.lock();
  auto w = find_window(*wt, hwnd);
  if (!w) return FALSE;
  // Without a source the earlier content stays, and only the position, size and blending values
  // change.
  if (src != nullptr) {
    cairo_surface_t* from = tess::dc_surface(src);
    if (from == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    surface_ptr content(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy));
    cairo_t* cr = cairo_create(content.get());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The negative offset brings srcPos to the corner: with x = 5, source column 5 lands in column
    // 0.
    cairo_set_source_surface(cr, from, srcPos ? -srcPos->x : 0, srcPos ? -srcPos->y : 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    if (flags & ULW_OPAQUE) {
      // Alpha is ignored: make every pixel opaque.
      cairo_surface_flush(content.get());
      auto* data = cairo_image_surface_get_data(content.get());
      int stride = cairo_image_surface_get_stride(content.get());
      for (int row = 0; row < cy; ++row) {
        auto* px = reinterpret_cast<std::uint32_t*>(data + row * stride);
        // In ARGB32 the alpha is the top byte of the 32-bit pixel value, so the colour bits stay
        // as they are.
        for (int col = 0; col < cx; ++col) px[col] |= 0xFF000000u;
      }
      cairo_surface_mark_dirty(content.get());
    }
    w->layered = std::move(content);
  }
  w->layered_key = key;
  // Without ULW_ALPHA the constant alpha in `blend` is ignored and the window counts as fully
  // opaque, apart from the alpha of its pixels.
  w->layered_alpha = (blend && (flags & ULW_ALPHA)) ? blend->SourceConstantAlpha : 255;
  w->layered_flags = (flags & ULW_COLORKEY) ? LWA_COLORKEY : 0;
  wt.unlock();
  backend_window_painted(hwnd, RECT{0, 0, cx, cy});
  return TRUE;
}

namespace tess {

HDC painting_dc(HWND hwnd) noexcept {
  auto wt = winsys::detail::state().windows.lock();
  auto w = winsys::detail::find_window(*wt, hwnd);
  // Another thread gets nullptr even while the window is being painted. On the window's own thread
  // the DC is there from BeginPaint until EndPaint.
  if (!w || w->thread_id != winsys::detail::current_thread_id()) return nullptr;
  return w->painting;
}

}  // namespace tess
