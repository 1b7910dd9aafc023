/*
 * Turns mouse, keyboard and TBM_* messages into a position within a range and paints that position
 * as a thumb on a channel. trackbar::handle looks up a member function for each message and leaves
 * the rest to the default window procedure. User input ends in move_to, which clamps and stores
 * the position before it tells the parent, while TBM_SETPOS and the range messages change the same
 * fields silently. Painting, hit testing and the rectangle queries share channel() and pixel_of(),
 * which work from the current client size, style and range, so no geometry has to be kept up to
 * date.
 */
#include "platform/comctl/trackbar.hpp"

#include <algorithm>

#include "platform/comctl/detail/control_class.hpp"
#include "platform/comctl/detail/item_paint.hpp"
#include "platform/comctl/theme.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"

namespace {

using tess::comctl::detail::fill_rect;
using tess::comctl::detail::frame_rect;

// Holds the logical state only. Each place that writes pos_ passes the value through clamp()
// first, and new code that sets pos_ or the range has to do the same, since pixel_of() does not
// check its argument.
class trackbar {
 public:
  explicit trackbar(HWND self) : self_(self) {}

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
    handler h = handler_for(msg);
    return h != nullptr ? (this->*h)(wp, lp) : DefWindowProcW(self_, msg, wp, lp);
  }

 private:
  using handler = LRESULT (trackbar::*)(WPARAM, LPARAM);
  // A null result means the message is not handled here and goes to DefWindowProcW.
  static handler handler_for(UINT msg);

  int scaled(int dips) const { return tess::comctl::detail::scaled(self_, dips); }
  DWORD style() const { return static_cast<DWORD>(GetWindowLongPtrW(self_, GWL_STYLE)); }
  bool vertical() const { return style() & TBS_VERT; }
  // std::clamp needs its low bound not to exceed its high one. With a reversed range such as 10 to
  // 0 the upper bound becomes 10 too, so every position ends up as min_.
  int clamp(int pos) const { return std::clamp(pos, min_, std::max(min_, max_)); }
  // Positions along the channel: the channel in client coordinates, the thumb around a position.
  RECT channel() const;
  RECT thumb() const;
  int pixel_of(int pos) const;
  int pos_at(POINT pt) const;
  void move_to(int pos, WORD code);
  void notify(WORD code);

  LRESULT on_paint(WPARAM, LPARAM);
  // on_paint fills the whole client area, so reporting the background as erased avoids a flash
  // between two fills.
  LRESULT on_erasebkgnd(WPARAM, LPARAM) { return 1; }
  LRESULT on_focus(WPARAM, LPARAM);
  // Inside a dialog this keeps the arrow keys coming to on_keydown instead of moving the focus to
  // another control.
  LRESULT on_getdlgcode(WPARAM, LPARAM) { return DLGC_WANTARROWS; }
  LRESULT on_keydown(WPARAM wp, LPARAM);
  LRESULT on_keyup(WPARAM wp, LPARAM);
  LRESULT on_lbuttondown(WPARAM, LPARAM lp);
  LRESULT on_mousemove(WPARAM, LPARAM lp);
  LRESULT on_lbuttonup(WPARAM, LPARAM);
  LRESULT on_getpos(WPARAM, LPARAM) { return pos_; }
  LRESULT on_getrangemin(WPARAM, LPARAM) { return min_; }
  LRESULT on_getrangemax(WPARAM, LPARAM) { return max_; }
  LRESULT on_setpos(WPARAM wp, LPARAM lp);
  LRESULT on_setrange(WPARAM wp, LPARAM lp);
  LRESULT on_setrangemin(WPARAM wp, LPARAM lp);
  LRESULT on_setrangemax(WPARAM wp, LPARAM lp);
  LRESULT on_setpagesize(WPARAM, LPARAM lp);
  LRESULT on_getpagesize(WPARAM, LPARAM) { return page_; }
  LRESULT on_setlinesize(WPARAM, LPARAM lp);
  LRESULT on_getlinesize(WPARAM, LPARAM) { return line_; }
  LRESULT on_getthumbrect(WPARAM, LPARAM lp);
  LRESULT on_getchannelrect(WPARAM, LPARAM lp);

  HWND self_;
  int min_ = 0;
  int max_ = 100;
  int pos_ = 0;
  int line_ = 1;
  // Matches what on_setrange derives for the default range: (100 - 0) / 5 = 20.
  int page_ = 20;
  bool page_set_ = false;  // a TBM_SETPAGESIZE value, else a fifth of the range
  bool dragging_ = false;
  bool focused_ = false;
};

trackbar::handler trackbar::handler_for(UINT msg) {
  switch (msg) {
    case WM_PAINT:
      return &trackbar::on_paint;
    case WM_ERASEBKGND:
      return &trackbar::on_erasebkgnd;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      return &trackbar::on_focus;
    case WM_GETDLGCODE:
      return &trackbar::on_getdlgcode;
    case WM_KEYDOWN:
      return &trackbar::on_keydown;
    case WM_KEYUP:
      return &trackbar::on_keyup;
    case WM_LBUTTONDOWN:
      return &trackbar::on_lbuttondown;
    case WM_MOUSEMOVE:
      return &trackbar::on_mousemove;
    // Losing the capture ends a drag just as releasing the button does, so both messages share one
    // handler.
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      return &trackbar::on_lbuttonup;
    case TBM_GETPOS:
      return &trackbar::on_getpos;
    case TBM_GETRANGEMIN:
      return &trackbar::on_getrangemin;
    case TBM_GETRANGEMAX:
      return &trackbar::on_getrangemax;
    case TBM_SETPOS:
      return &trackbar::on_setpos;
    case TBM_SETRANGE:
      return &trackbar::on_setrange;
    case TBM_SETRANGEMIN:
      return &trackbar::on_setrangemin;
    case TBM_SETRANGEMAX:
      return &trackbar::on_setrangemax;
    case TBM_SETPAGESIZE:
      return &trackbar::on_setpagesize;
    case TBM_GETPAGESIZE:
      return &trackbar::on_getpagesize;
    case TBM_SETLINESIZE:
      return &trackbar::on_setlinesize;
    case TBM_GETLINESIZE:
      return &trackbar::on_getlinesize;
    case TBM_GETTHUMBRECT:
      return &trackbar::on_getthumbrect;
    case TBM_GETCHANNELRECT:
      return &trackbar::on_getchannelrect;
    default:
      return nullptr;
  }
}

RECT trackbar::channel() const {
  RECT rc;
  GetClientRect(self_, &rc);
  // The inset at both ends leaves room for half the thumb (5 units) when it stands at either end
  // of the range.
  const int inset = scaled(8), half = scaled(2);
  if (vertical()) {
    // The channel moves away from the side that carries the ticks: centred for both sides, two
    // thirds across when they are on the left or top, one third otherwise. A control 30 pixels
    // wide gets its channel centre at 15, 20 or 10.
    const int x = (style() & TBS_BOTH) ? rc.right / 2 : (style() & TBS_TOP) ? rc.right * 2 / 3 : rc.right / 3;
    return RECT{x - half, rc.top + inset, x + half, rc.bottom - inset};
  }
  const int y = (style() & TBS_BOTH)  ? rc.bottom / 2
                : (style() & TBS_TOP) ? rc.bottom * 2 / 3
                                      : rc.bottom / 3;
  return RECT{rc.left + inset, y - half, rc.right - inset, y + half};
}

int trackbar::pixel_of(int pos) const {
  const RECT c = channel();
  const int from = vertical() ? c.top : c.left, length = vertical() ? c.bottom - c.top : c.right - c.left;
  // A range with equal ends would divide by zero, so the span is at least 1. The product is taken
  // in 64 bits because length times position can exceed an int. With a channel from 8, 184 long,
  // and a range of 0 to 100, position 25 lands at 8 + 184 * 25 / 100 = 54.
  const long long span = std::max(1, max_ - min_);
  return from + static_cast<int>(static_cast<long long>(length) * (pos - min_) / span);
}

int trackbar::pos_at(POINT pt) const {
  const RECT c = channel();
  // A control smaller than its two insets has a channel of no length, so 1 is the least divisor.
  const int from = vertical() ? c.top : c.left,
            length = std::max<int>(1, vertical() ? c.bottom - c.top : c.right - c.left);
  const int along = (vertical() ? pt.y : pt.x) - from;
  const long long span = max_ - min_;
  // The inverse of pixel_of(), with half the length added to round to the nearest position. For a
  // length of 184 and a span of 100, 47 pixels along gives (4700 + 92) / 184 = 26. Points beyond
  // either end are clamped, so a drag may leave the control.
  return clamp(min_ + static_cast<int>((static_cast<long long>(along) * span + length / 2) / length));
}

RECT trackbar::thumb() const {
  const RECT c = channel();
  // The thumb is centred on the position's pixel: 10 units along the channel and 20 across it.
  const int at = pixel_of(pos_), half = scaled(5), reach = scaled(10);
  if (vertical())
    return RECT{(c.left + c.right) / 2 - reach, at - half, (c.left + c.right) / 2 + reach, at + half};
  return RECT{at - half, (c.top + c.bottom) / 2 - reach, at + half, (c.top + c.bottom) / 2 + reach};
}

void trackbar::notify(WORD code) {
  // Only the two thumb codes carry a position, cut to 16 bits by the message format. For the other
  // codes the parent has to ask with TBM_GETPOS.
  const WORD pos = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(pos_) : 0;
  if (HWND parent = GetParent(self_))
    SendMessageW(parent, vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos),
                 reinterpret_cast<LPARAM>(self_));
}

// The new position is stored before the parent is told, so a TBM_GETPOS from its scroll handler
// reads the new value. The notification goes out even when clamping left the position unchanged,
// as with an arrow key pressed at the end of the range.
void trackbar::move_to(int pos, WORD code) {
  pos = clamp(pos);
  if (pos != pos_) {
    pos_ = pos;
    InvalidateRect(self_, nullptr, TRUE);
  }
  notify(code);
}

LRESULT trackbar::on_paint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(self_, &ps);
  if (dc == nullptr) return 0;
  const bool dark = tess::window_theme_is_dark(self_);
  const COLORREF face = dark ? RGB(32, 32, 32) : RGB(240, 240, 240),
                 mark = dark ? RGB(160, 160, 160) : RGB(96, 96, 96);
  const COLORREF accent = dark ? RGB(0, 95, 184) : RGB(0, 120, 215);
  RECT rc;
  GetClientRect(self_, &rc);
  // The parent's static background, as the dialog around it has; the light default face brush
  // gives way to the dark face in the dark look.
  auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
      GetParent(self_), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(self_)));
  // A parent that only returns the standard face brush would leave a light patch in a dark dialog,
  // so that one brush is refused in the dark look. Other brushes are used as given.
  if (brush != nullptr && !(dark && brush == GetSysColorBrush(COLOR_BTNFACE))) {
    FillRect(dc, &rc, brush);
  } else {
    fill_rect(dc, rc, face);
  }
  const RECT c = channel();
  fill_rect(dc, c, dark ? RGB(96, 96, 96) : RGB(200, 200, 200));
  if (!(style() & TBS_NOTICKS) && (style() & TBS_AUTOTICKS)) {
    // Ticks start 12 units from the channel's centre line, just outside the thumb's reach of 10,
    // so the thumb does not cover them.
    const int len = scaled(4), gap = scaled(12);
    for (int p = min_; p <= max_; ++p) {
      const int at = pixel_of(p);
      const bool both = style() & TBS_BOTH, before = both || (style() & TBS_TOP),
                 after = both || !(style() & TBS_TOP);
      const int mid = vertical() ? (c.left + c.right) / 2 : (c.top + c.bottom) / 2;
      for (int side : {-1, 1}) {
        if ((side < 0 && !before) || (side > 0 && !after)) continue;
        // Side -1 is above or left of the channel, side 1 below or right. With the middle at 40, a
        // gap of 12 and a length of 4, side -1 gives near 28 and far 24, so the rectangle needs
        // min and max to keep its edges in order.
        const int near = mid + side * gap, far = near + side * len;
        const RECT tick = vertical() ? RECT{std::min(near, far), at, std::max(near, far), at + 1}
                                     : RECT{at, std::min(near, far), at + 1, std::max(near, far)};
        fill_rect(dc, tick, mark);
      }
    }
  }
  const RECT t = thumb();
  fill_rect(dc, t, IsWindowEnabled(self_) ? accent : mark);
  if (focused_) {
    RECT f = rc;
    InflateRect(&f, -1, -1);
    frame_rect(dc, f, mark);
  }
  EndPaint(self_, &ps);
  return 0;
}

LRESULT trackbar::on_focus(WPARAM, LPARAM) {
  // Serves both gaining and losing the focus, so it asks who has the focus now instead of looking
  // at the message.
  focused_ = GetFocus() == self_;
  InvalidateRect(self_, nullptr, TRUE);
  return 0;
}

// Left and Up both lower the position, also on a vertical trackbar, whose minimum is at the top.
LRESULT trackbar::on_keydown(WPARAM wp, LPARAM) {
  switch (wp) {
    case VK_LEFT:
    case VK_UP:
      move_to(pos_ - line_, TB_LINEUP);
      return 0;
    case VK_RIGHT:
    case VK_DOWN:
      move_to(pos_ + line_, TB_LINEDOWN);
      return 0;
    case VK_PRIOR:
      move_to(pos_ - page_, TB_PAGEUP);
      return 0;
    case VK_NEXT:
      move_to(pos_ + page_, TB_PAGEDOWN);
      return 0;
    case VK_HOME:
      move_to(min_, TB_TOP);
      return 0;
    case VK_END:
      move_to(max_, TB_BOTTOM);
      return 0;
    default:
      return DefWindowProcW(self_, WM_KEYDOWN, wp, 0);
  }
}

// Lists the same keys as on_keydown, so a key that moved the thumb also ends the move when
// released. A key added there has to be added here too.
LRESULT trackbar::on_keyup(WPARAM wp, LPARAM) {
  switch (wp) {
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
      notify(TB_ENDTRACK);
      return 0;
    default:
      return DefWindowProcW(self_, WM_KEYUP, wp, 0);
  }
}

LRESULT trackbar::on_lbuttondown(WPARAM, LPARAM lp) {
  SetFocus(self_);
  const POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  const RECT t = thumb();
  // With the capture, the moves and the button release still arrive when the mouse leaves the
  // window.
  SetCapture(self_);
  if (PtInRect(&t, pt)) {
    dragging_ = true;
    return 0;
  }
  // A click on the channel moves a page towards it.
  const int target = pos_at(pt);
  // Stops the page step at the clicked position. From 50 with a page of 20, a click at 90 moves to
  // 70, but a click at 60 moves only to 60.
  if (target < pos_) move_to(std::max(target, pos_ - page_), TB_PAGEUP);
  if (target > pos_) move_to(std::min(target, pos_ + page_), TB_PAGEDOWN);
  return 0;
}

LRESULT trackbar::on_mousemove(WPARAM, LPARAM lp) {
  if (!dragging_) return 0;
  const int pos = pos_at(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
  if (pos != pos_) move_to(pos, TB_THUMBTRACK);
  return 0;
}

LRESULT trackbar::on_lbuttonup(WPARAM, LPARAM) {
  if (GetCapture() != self_ && !dragging_) return 0;
  const bool dragged = dragging_;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into this handler. That
  // inner call then finds neither capture nor drag and returns at the top, so the parent gets its
  // closing codes once.
  dragging_ = false;
  if (GetCapture() == self_) ReleaseCapture();
  if (dragged) notify(TB_THUMBPOSITION);
  notify(TB_ENDTRACK);
  return 0;
}

LRESULT trackbar::on_setpos(WPARAM wp, LPARAM lp) {
  pos_ = clamp(static_cast<int>(lp));
  if (wp) InvalidateRect(self_, nullptr, TRUE);
  return 0;
}

LRESULT trackbar::on_setrange(WPARAM wp, LPARAM lp) {
  // Both bounds arrive packed as signed 16-bit values, and the casts to short restore the sign: a
  // low word of 0xFFF6 is -10.
  min_ = static_cast<short>(LOWORD(lp));
  max_ = static_cast<short>(HIWORD(lp));
  // Small ranges still need a page that moves: 0 to 3 would give 3 / 5 = 0, so the page is at
  // least 1.
  if (!page_set_) page_ = std::max(1, (max_ - min_) / 5);
  pos_ = clamp(pos_);
  if (wp) InvalidateRect(self_, nullptr, TRUE);
  return 0;
}

LRESULT trackbar::on_setrangemin(WPARAM wp, LPARAM lp) {
  // Repacks the new bound with the current other one, so page size, clamping and redraw are
  // handled in on_setrange alone.
  return on_setrange(wp, MAKELONG(static_cast<WORD>(lp), static_cast<WORD>(max_)));
}

LRESULT trackbar::on_setrangemax(WPARAM wp, LPARAM lp) {
  return on_setrange(wp, MAKELONG(static_cast<WORD>(min_), static_cast<WORD>(lp)));
}

LRESULT trackbar::on_setpagesize(WPARAM, LPARAM lp) {
  const int old = page_;
  page_ = static_cast<int>(lp);
  // From here on a range change leaves the page size as the caller set it.
  page_set_ = true;
  return old;
}

LRESULT trackbar::on_setlinesize(WPARAM, LPARAM lp) {
  const int old = line_;
  line_ = static_cast<int>(lp);
  return old;
}

LRESULT trackbar::on_getthumbrect(WPARAM, LPARAM lp) {
  if (auto* r = reinterpret_cast<RECT*>(lp)) *r = thumb();
  return 0;
}

LRESULT trackbar::on_getchannelrect(WPARAM, LPARAM lp) {
  if (auto* r = reinterpret_cast<RECT*>(lp)) *r = channel();
  return 0;
}

LRESULT trackbar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return tess::comctl::detail::dispatch_to_state<trackbar>(hwnd, msg, wp, lp);
}

}  // namespace

bool tess::comctl::register_trackbar_class() noexcept {
  return detail::register_control_class(TRACKBAR_CLASSW, &trackbar_proc);
}
