// The default window procedure: one handler per message.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/gdi/dc.hpp"
#include "platform/gdi/font.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/detail/move_size.hpp"
#include "platform/window/detail/painting.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/scrollbar.hpp"
#include "platform/window/windows.hpp"

using namespace tess::winsys::detail;

namespace {

// Null for a window without WS_CHILD, even if its parent field is set, and for one that is gone.
// The handle is copied out so that callers can send messages without holding the lock.
HWND parent_if_child(HWND hwnd) {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, hwnd);
  return (w && (w->style & WS_CHILD)) ? w->parent : nullptr;
}

// The low word of wParam is the action, the high word the flags, of which just the two hide bits
// count. With both bits set, UIS_CLEAR with UISF_HIDEFOCUS leaves UISF_HIDEACCEL; UIS_INITIALIZE
// replaces the bits, and an unknown action keeps them.
WORD apply_ui_action(WORD state_bits, WPARAM wp) {
  WORD flags = HIWORD(wp) & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
  switch (LOWORD(wp)) {
    case UIS_SET:
      return state_bits | flags;
    case UIS_CLEAR:
      return state_bits & ~flags;
    case UIS_INITIALIZE:
      return flags;
    default:
      return state_bits;
  }
}

bool contains(const RECT& r, POINT p) {
  // Right and bottom are outside, so two rectangles that share an edge do not both contain a point
  // on it.
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Goes from the outside in, all in screen coordinates: window, client area, border, then caption.
// The caller must hold the windows lock.
LRESULT hit_test(const window_table& t, const window_record& w, POINT pt) {
  auto wr = window_rect_on_screen(t, w);
  if (!contains(wr, pt)) return HTNOWHERE;
  // A minimized window has an empty client area, and all of it acts as caption.
  if (w.style & WS_MINIMIZE) return HTCAPTION;
  if (contains(client_rect_on_screen(t, w), pt)) return HTCLIENT;
  // Without WS_CAPTION the insets are those of the border alone; otherwise the whole caption band
  // would count as the top border.
  auto in = frame_insets(w.style & ~WS_CAPTION, w.exstyle, w.dpi);
  bool left = pt.x < wr.left + in.left, right = pt.x >= wr.right - in.right;
  bool top = pt.y < wr.top + in.top, bottom = pt.y >= wr.bottom - in.bottom;
  // Corners come before edges because a corner point passes both edge tests. With a window at
  // (100, 100) and insets of 4, the point (101, 102) is both left and top and gives HTTOPLEFT.
  if (w.style & WS_THICKFRAME) {
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  } else if (left || right || top || bottom) {
    return HTBORDER;
  }
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a window with just a
  // border has no caption.
  if ((w.style & WS_CAPTION) != WS_CAPTION) return HTNOWHERE;
  RECT close = caption_close_box(w.style, w.exstyle, w.dpi, wr.right - wr.left);
  // The box is measured from the window's corner and moved to the screen here. An empty box stays
  // empty and contains no point, which leaves HTCAPTION.
  OffsetRect(&close, wr.left, wr.top);
  return contains(close, pt) ? HTCLOSE : HTCAPTION;
}

HBRUSH class_brush(HBRUSH b) {
  auto v = reinterpret_cast<std::uintptr_t>(b);
  // Values 1 to 31 are colour indexes plus one: 6 gives index 5, COLOR_WINDOW. Zero means no brush
  // and is returned as it is.
  if (v != 0 && v <= 31) return GetSysColorBrush(static_cast<int>(v - 1));  // (HBRUSH)(COLOR_xxx + 1)
  return b;
}

// The colour of a caption band and its border, active or not.
constexpr double active_frame[3] = {0.25, 0.45, 0.75}, inactive_frame[3] = {0.75, 0.75, 0.75};

// A caption the window draws on every display (draws_own_caption): band and border, title and
// close box, drawn through a window DC so that the display shows them.
void paint_own_caption(HWND hwnd) {
  DWORD style = 0, exstyle = 0;
  UINT dpi = 0;
  RECT client{};
  LONG width = 0, height = 0;
  std::u16string title;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    // The fields are copied under the lock and the drawing is done after it is released. Windows
    // with a parent are left out here.
    if (!w || w->parent != nullptr) return;
    style = w->style;
    exstyle = w->exstyle;
    dpi = w->dpi;
    client = w->client;
    width = w->rect.right - w->rect.left;
    height = w->rect.bottom - w->rect.top;
    title = w->text;
  }
  const bool active = state().input.lock()->foreground == hwnd;
  const double* band = active ? active_frame : inactive_frame;
  HDC dc = GetWindowDC(hwnd);
  if (dc == nullptr) return;
  cairo_t* cr = dc->cr;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_rectangle(cr, client.left, client.top, client.right - client.left, client.bottom - client.top);
  // With the even-odd rule, points inside both rectangles are not filled, so the band covers the
  // frame and leaves the client area untouched.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source_rgb(cr, band[0], band[1], band[2]);
  cairo_fill(cr);
  const COLORREF ink = active ? RGB(255, 255, 255) : RGB(0, 0, 0);
  const RECT in = frame_insets(style, exstyle, dpi);
  // The top inset without the caption is the border's thickness. The title is centred between it
  // and in.top, which includes the caption.
  const LONG border = frame_insets(style & ~WS_CAPTION, exstyle, dpi).top;
  const RECT close = caption_close_box(style, exstyle, dpi, width);
  if (!IsRectEmpty(&close)) {
    // A cross of two strokes in the middle third of the box.
    const double size = (close.right - close.left) / 3.0;
    // The strokes reach half of size to each side of the centre: in a box 30 wide, size is 10 and
    // they run from 5 left to 5 right of it.
    const double cx = (close.left + close.right) / 2.0, cy = (close.top + close.bottom) / 2.0;
    cairo_set_source_rgb(cr, GetRValue(ink) / 255.0, GetGValue(ink) / 255.0, GetBValue(ink) / 255.0);
    cairo_set_line_width(cr, std::max(1, scale_for_dpi(1, dpi)) * 1.5);
    cairo_move_to(cr, cx - size / 2, cy - size / 2);
    cairo_line_to(cr, cx + size / 2, cy + size / 2);
    cairo_move_to(cr, cx + size / 2, cy - size / 2);
    cairo_line_to(cr, cx - size / 2, cy + size / 2);
    cairo_stroke(cr);
  }
  // The clip, colour and fill rule set above must not leak into the text calls, which draw through
  // the same DC.
  cairo_restore(cr);
  NONCLIENTMETRICSW metrics{};
  HFONT font = nullptr;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
    font = CreateFontIndirectW(&metrics.lfSmCaptionFont);
  // When the metrics or the font cannot be had, the title is drawn in the font the DC already has.
  HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ink);
  const LONG gap = scale_for_dpi(4, dpi);
  // The title ends before the close box, or before the right border when there is none. With width
  // 200, a gap of 4 and a right inset of 4 it ends at 192; with a close box starting at 170 it
  // ends at 166.
  RECT text{in.left + gap, border, (IsRectEmpty(&close) ? width - in.right : close.left) - gap, in.top};
  if (text.right > text.left)
    DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
  // The old font goes back first, because a font still selected into a DC must not be deleted.
  if (old_font != nullptr) SelectObject(dc, old_font);
  if (font != nullptr) DeleteObject(font);
  ReleaseDC(hwnd, dc);
}

// A plain frame for the headless display: border and caption band.
void paint_frame(HWND hwnd) {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, hwnd);
  if (!w || w->parent != nullptr || !w->backing) return;
  cairo_surface_t* target = backing_of(*w);  // at the window's size, which may have changed
  // A client area as large as the window leaves no frame to paint.
  if (w->client.left == 0 && w->client.top == 0 && w->client.right == w->rect.right - w->rect.left &&
      w->client.bottom == w->rect.bottom - w->rect.top)
    return;
  cairo_t* cr = cairo_create(target);
  int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_rectangle(cr, w->client.left, w->client.top, w->client.right - w->client.left,
                  w->client.bottom - w->client.top);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  // The input lock is taken while the windows lock is held. Code that needs both must take them in
  // this order, or two threads can block each other.
  const double* band = state().input.lock()->foreground == hwnd ? active_frame : inactive_frame;
  cairo_set_source_rgb(cr, band[0], band[1], band[2]);
  cairo_fill(cr);
  cairo_destroy(cr);
}

// The one-pixel border of a child window with WS_BORDER alone, in the window frame colour.
void paint_child_border(HWND hwnd) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  const auto exstyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  if (!(style & WS_CHILD) || !(style & WS_BORDER) || (style & (WS_DLGFRAME | WS_THICKFRAME)) ||
      (exstyle & WS_EX_DLGMODALFRAME))
    return;
  RECT wr{};
  if (!GetWindowRect(hwnd, &wr)) return;
  HDC dc = GetWindowDC(hwnd);
  if (dc == nullptr) return;
  const LONG width = wr.right - wr.left, height = wr.bottom - wr.top;
  HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
  // The top and bottom strips take the full width and the sides leave their rows out, so no pixel
  // is filled twice. In a window 10 by 6 the sides cover rows 1 to 4.
  for (const RECT& edge : {RECT{0, 0, width, 1}, RECT{0, height - 1, width, height},
                           RECT{0, 1, 1, height - 1}, RECT{width - 1, 1, width, height - 1}})
    FillRect(dc, &edge, frame);
  ReleaseDC(hwnd, dc);
}

// The message as the handlers get it.
struct message {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

LRESULT on_nccreate(const message& m) {
  auto* cs = reinterpret_cast<CREATESTRUCTW*>(m.lp);
  auto wt = state().windows.lock();
  auto w = find_window(*wt, m.hwnd);
  // The name may be a resource number in place of a pointer, which must not be read as text. The
  // result is TRUE in any case, since FALSE would stop the creation.
  if (w && cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
  return TRUE;
}

LRESULT on_nccalcsize(const message& m) {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, m.hwnd);
  if (!w) return 0;
  // With a nonzero wParam the window rectangle is the first of an NCCALCSIZE_PARAMS, otherwise
  // lParam is the rectangle itself. Either way it is turned into the client rectangle in place.
  RECT* r = m.wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(m.lp)->rgrc[0] : reinterpret_cast<RECT*>(m.lp);
  if (r == nullptr) return 0;
  // Minimized, the client area is empty and sits at the window's top left corner.
  if (w->style & WS_MINIMIZE) {
    r->right = r->left;
    r->bottom = r->top;
    return 0;
  }
  // A frame drawn by the display's window manager takes the place of the one worked out from the
  // styles.
  auto in = w->has_display_frame ? w->display_frame : frame_insets(w->style, w->exstyle, w->dpi);
  r->left += in.left;
  r->top += in.top;
  // Stops at an empty client area in a window smaller than its frame: with a width of 10 and
  // insets of 8 on both sides, left is 8 and right is max(8, 2) = 8.
  r->right = std::max(r->left, r->right - in.right);
  r->bottom = std::max(r->top, r->bottom - in.bottom);
  // After the frame is taken off, so that the bars come out of the space inside it.
  tess::winsys::reserve_scroll_bars(w->style, w->dpi, *r);
  return 0;
}

LRESULT on_nchittest(const message& m) {
  // Asked first because the bars lie outside the client area, where hit_test knows only border and
  // caption. A result of 0 means that the point is on no bar.
  if (LRESULT bar = tess::winsys::scroll_bar_hit_test(m.hwnd, POINT{GET_X_LPARAM(m.lp), GET_Y_LPARAM(m.lp)}))
    return bar;
  auto wt = state().windows.lock();
  auto w = find_window(*wt, m.hwnd);
  return w ? hit_test(*wt, *w, POINT{GET_X_LPARAM(m.lp), GET_Y_LPARAM(m.lp)}) : HTNOWHERE;
}

LRESULT on_settext(const message& m) {
  bool shown_in_caption = false;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, m.hwnd);
    if (!w) return FALSE;
    auto* text = reinterpret_cast<LPCWSTR>(m.lp);
    std::u16string now = text ? text : u"";
    // The frame is repainted only for a changed text in a window that draws its own caption, and
    // after the lock is released. A null text counts as an empty one.
    shown_in_caption = now != w->text && draws_own_caption(w->style, w->exstyle);
    w->text = std::move(now);
  }
  if (shown_in_caption) invalidate_frame(m.hwnd);
  return TRUE;
}

LRESULT on_gettext(const message& m) {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, m.hwnd);
  if (!w) return 0;
  return copy_to_buffer(w->text, reinterpret_cast<LPWSTR>(m.lp), static_cast<int>(m.wp));
}

LRESULT on_gettextlength(const message& m) {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, m.hwnd);
  return w ? static_cast<LRESULT>(w->text.size()) : 0;
}

LRESULT on_close(const message& m) {
  // A window that wants to ask the user first has to handle WM_CLOSE before it gets here.
  DestroyWindow(m.hwnd);
  return 0;
}

LRESULT on_syscommand(const message& m) {
  // Where the mouse went down: lParam for mouse-started commands, else the message position.
  DWORD pos = m.lp != 0 ? static_cast<DWORD>(m.lp) : GetMessagePos();
  // The macros read signed words, so points on a monitor left of or above the primary one stay
  // negative.
  POINT origin{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
  // The low four bits carry extra data, such as the edge to size. SC_MOVE | HTCAPTION is 0xF012
  // and is masked back to 0xF010, SC_MOVE.
  switch (m.wp & 0xFFF0) {
    case SC_CLOSE:
      // Sent as a message and not done directly, so that the window procedure can refuse to close.
      SendMessageW(m.hwnd, WM_CLOSE, 0, 0);
      break;
    case SC_MOVE:
      run_move_size_loop(m.hwnd, 0, origin);
      break;
    case SC_SIZE:
      run_move_size_loop(m.hwnd, m.wp & 0xF, origin);
      break;
    case SC_MINIMIZE:
      ShowWindow(m.hwnd, SW_MINIMIZE);
      break;
    case SC_MAXIMIZE:
      ShowWindow(m.hwnd, SW_MAXIMIZE);
      break;
    case SC_RESTORE:
      ShowWindow(m.hwnd, SW_RESTORE);
      break;
    default:
      break;
  }
  return 0;
}

// A press on a caption's close box: the window is closed when the button is let go over it.
void track_close_box(HWND hwnd) {
  bool released_over = false;
  // With the capture the release reaches this window even when the pointer has left it.
  SetCapture(hwnd);
  MSG m;
  while (next_tracked_message(hwnd, m)) {
    if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) {
      // The window is asked again at the point of release, so letting go elsewhere cancels the
      // close. If the loop ends without a release, nothing is closed.
      released_over = SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(m.pt.x, m.pt.y)) == HTCLOSE;
      break;
    }
    // Moves are dropped while the button is held. Other messages are dispatched, so the program
    // keeps running meanwhile.
    if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // A message dispatched above may have given the capture to another window, which must keep it.
  if (GetCapture() == hwnd) ReleaseCapture();
  // The window may have been destroyed in the loop. The close goes through WM_SYSCOMMAND, so the
  // window procedure sees it as a command.
  if (released_over && IsWindow(hwnd)) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

LRESULT on_nclbuttondown(const message& m) {
  // A press on a scroll bar is handled whole by the tracking and goes no further.
  if (tess::winsys::track_scroll_bar(m.hwnd, m.wp, m.lp)) return 0;
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(m.hwnd, GWL_STYLE));
  if (m.wp == static_cast<WPARAM>(HTCLOSE)) {
    track_close_box(m.hwnd);
  } else if (m.wp == static_cast<WPARAM>(HTCAPTION) && !(style & WS_MAXIMIZE)) {
    // The press point travels in lParam, where on_syscommand takes it as the origin of the drag. A
    // maximized window is not moved.
    SendMessageW(m.hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, m.lp);
  } else if (m.wp >= static_cast<WPARAM>(HTLEFT) && m.wp <= static_cast<WPARAM>(HTBOTTOMRIGHT) &&
             (style & WS_THICKFRAME) && !(style & WS_MAXIMIZE)) {
    // The hit codes and the WMSZ edges run in the same order, so a shift converts them:
    // HTBOTTOMRIGHT, 17, gives 17 - 10 + 1 = 8, WMSZ_BOTTOMRIGHT. on_syscommand gets it back from
    // the low four bits.
    SendMessageW(m.hwnd, WM_SYSCOMMAND, SC_SIZE | (m.wp - HTLEFT + WMSZ_LEFT), m.lp);
  }
  return 0;
}

LRESULT on_nclbuttondblclk(const message& m) {
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(m.hwnd, GWL_STYLE));
  // Switches between maximized and restored, but only for a window that can be both maximized and
  // sized.
  if (m.wp == static_cast<WPARAM>(HTCAPTION) && (style & WS_MAXIMIZEBOX) && (style & WS_THICKFRAME))
    SendMessageW(m.hwnd, WM_SYSCOMMAND, (style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE, m.lp);
  return 0;
}

LRESULT on_paint(const message& m) {
  PAINTSTRUCT ps;
  // Paints nothing, yet the pair is needed: BeginPaint validates the update region, and without it
  // WM_PAINT would keep coming.
  BeginPaint(m.hwnd, &ps);
  EndPaint(m.hwnd, &ps);
  return 0;
}

LRESULT on_erasebkgnd(const message& m) {
  HBRUSH brush = nullptr;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, m.hwnd);
    if (!w) return 0;
    brush = class_brush(w->cls->background);
  }
  // 0 tells the sender that the background was not erased, which is also the answer for a class
  // without a brush.
  if (brush == nullptr) return 0;
  RECT rc;
  GetClientRect(m.hwnd, &rc);
  FillRect(reinterpret_cast<HDC>(m.wp), &rc, brush);
  return 1;
}

LRESULT on_ncpaint(const message& m) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(m.hwnd, GWL_STYLE));
  if (draws_own_caption(style, static_cast<DWORD>(GetWindowLongPtrW(m.hwnd, GWL_EXSTYLE)))) {
    paint_own_caption(m.hwnd);
  } else {
    paint_frame(m.hwnd);
  }
  // Runs after either kind of frame and returns without drawing unless the window is a child with
  // a plain border.
  paint_child_border(m.hwnd);
  tess::winsys::paint_scroll_bars(m.hwnd);
  return 0;
}

LRESULT on_ncdestroy(const message& m) {
  tess::winsys::forget_scroll_bars(m.hwnd);
  return 0;
}

LRESULT on_ncactivate(const message& m) {
  // The caption colour depends on the activation, so the frame has to be painted again. TRUE lets
  // the change go on.
  invalidate_frame(m.hwnd);
  return TRUE;
}

LRESULT on_activate(const message& m) {
  // The high word is nonzero for a minimized window, which gets no focus when it is activated.
  if (LOWORD(m.wp) != WA_INACTIVE && !HIWORD(m.wp)) SetFocus(m.hwnd);
  return 0;
}

LRESULT on_mouseactivate(const message& m) {
  if (HWND parent = parent_if_child(m.hwnd)) {
    // The parent decides first, and its own default handling asks the next one up. A result of 0
    // means no opinion, and the child then answers MA_ACTIVATE.
    if (LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, m.wp, m.lp)) return r;
  }
  return MA_ACTIVATE;
}

// The cursor over a sizing border (null elsewhere).
LPCWSTR sizing_cursor(LRESULT hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT:
      return IDC_SIZEWE;
    case HTTOP:
    case HTBOTTOM:
      return IDC_SIZENS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
      return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
      return IDC_SIZENESW;
    default:
      return nullptr;
  }
}

LRESULT on_setcursor(const message& m) {
  HWND parent = nullptr;
  HCURSOR cursor = nullptr;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, m.hwnd);
    if (!w) return FALSE;
    if (w->style & WS_CHILD) parent = w->parent;
    cursor = w->cls->cursor;
  }
  // Parents come first: if one sets the cursor, the child leaves it alone. Both handles were
  // copied out so that the message is sent without the lock.
  if (parent != nullptr && SendMessageW(parent, WM_SETCURSOR, m.wp, m.lp)) return TRUE;
  // wParam is the window under the pointer. The class cursor is for this window's own client area
  // and not for that of a child which passed the message up.
  if (LOWORD(m.lp) == HTCLIENT && reinterpret_cast<HWND>(m.wp) == m.hwnd && cursor != nullptr) {
    SetCursor(cursor);
    return TRUE;
  }
  // The sizing borders of a frame.
  if (LPCWSTR shape = sizing_cursor(static_cast<short>(LOWORD(m.lp)))) {
    SetCursor(LoadCursorW(nullptr, shape));
    return TRUE;
  }
  return FALSE;
}

// Wheel and context-menu messages go up to the parent.
LRESULT pass_to_parent(const message& m) {
  // A parent that leaves the message to this procedure passes it on again, so it climbs until a
  // window handles it or the top-level one is reached.
  if (HWND parent = parent_if_child(m.hwnd)) SendMessageW(parent, m.msg, m.wp, m.lp);
  return 0;
}

LRESULT on_windowposchanging(const message& m) {
  auto* wp = reinterpret_cast<WINDOWPOS*>(m.lp);
  // With SWP_NOSIZE the size fields are not used, so there is nothing to limit.
  if (wp == nullptr || (wp->flags & SWP_NOSIZE)) return 0;
  DWORD style = 0;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, m.hwnd);
    if (!w) return 0;
    style = w->style;
  }
  // Minimized and maximized windows keep the size they are given. The limited size is written back
  // into the WINDOWPOS, where the sender reads it.
  if (has_size_limits(style) && !(style & (WS_MINIMIZE | WS_MAXIMIZE))) {
    SIZE size = limit_size(m.hwnd, SIZE{wp->cx, wp->cy});
    wp->cx = size.cx;
    wp->cy = size.cy;
  }
  return 0;
}

LRESULT on_windowposchanged(const message& m) {
  auto* wp = reinterpret_cast<WINDOWPOS*>(m.lp);
  if (wp == nullptr) return 0;
  RECT client{};
  POINT pos{};
  DWORD style = 0;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, m.hwnd);
    if (!w) return 0;
    client = w->client;
    pos = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
    style = w->style;
  }
  // WM_SIZE and WM_MOVE come from here, so a window procedure that keeps WM_WINDOWPOSCHANGED to
  // itself gets neither from this handler. Each is left out when its flag says that this part did
  // not change.
  if (!(wp->flags & SWP_NOCLIENTSIZE)) {
    WPARAM type = (style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                  : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                          : SIZE_RESTORED;
    SendMessageW(m.hwnd, WM_SIZE, type, MAKELPARAM(client.right - client.left, client.bottom - client.top));
  }
  if (!(wp->flags & SWP_NOCLIENTMOVE)) SendMessageW(m.hwnd, WM_MOVE, 0, MAKELPARAM(pos.x, pos.y));
  return 0;
}

LRESULT on_rbuttonup(const message& m) {
  POINT pt{GET_X_LPARAM(m.lp), GET_Y_LPARAM(m.lp)};
  // The button message has client coordinates, while WM_CONTEXTMENU carries screen coordinates.
  ClientToScreen(m.hwnd, &pt);
  SendMessageW(m.hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m.hwnd), MAKELPARAM(pt.x, pt.y));
  return 0;
}

LRESULT on_keydown(const message& m) {
  // Plain F1 only: the high bit of GetKeyState means that the key is down, so Shift+F1 and Ctrl+F1
  // do nothing here.
  if (m.wp == VK_F1 && !(GetKeyState(VK_SHIFT) & 0x8000) && !(GetKeyState(VK_CONTROL) & 0x8000)) {
    HELPINFO info;
    info.iContextType = HELPINFO_WINDOW;
    info.iCtrlId = static_cast<int>(GetWindowLongPtrW(m.hwnd, GWLP_ID));
    info.hItemHandle = m.hwnd;
    GetCursorPos(&info.MousePos);
    SendMessageW(m.hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
  }
  return 0;
}

LRESULT on_help(const message& m) {
  // Unlike pass_to_parent, this hands the parent's answer back to the sender.
  if (HWND parent = parent_if_child(m.hwnd)) return SendMessageW(parent, m.msg, m.wp, m.lp);
  return 0;
}

LRESULT on_seticon_geticon(const message& m) {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, m.hwnd);
  if (!w) return 0;
  // Everything but ICON_BIG uses the small slot. Reading ICON_SMALL2 falls back to the big icon
  // when the small one is null; ICON_SMALL does not.
  HICON& slot = m.wp == ICON_BIG ? w->icon_big : w->icon_small;
  if (m.msg == WM_GETICON)
    return reinterpret_cast<LRESULT>(slot ? slot : (m.wp == ICON_SMALL2 ? w->icon_big : nullptr));
  // The previous icon is returned to the sender and is not destroyed here.
  return reinterpret_cast<LRESULT>(std::exchange(slot, reinterpret_cast<HICON>(m.lp)));
}

LRESULT on_keyup(const message& m) {
  // A position of -1 marks a menu asked for from the keyboard, with no pointer position.
  // WM_SYSKEYUP comes here too.
  if (m.wp == VK_APPS) SendMessageW(m.hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m.hwnd), -1);
  return 0;
}

LRESULT on_syskeydown(const message& m) {
  // Shift+F10 asks for the context menu as F10 goes down (not again while it repeats), so it
  // opens whichever key is let go first, with both keys still held.
  const bool repeat = m.lp & (LPARAM(1) << 30);
  if (m.wp == VK_F10 && !repeat && (GetKeyState(VK_SHIFT) & 0x8000))
    SendMessageW(m.hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m.hwnd), -1);
  // Bit 29 is set while Alt is held. The close is posted to the root window, so Alt+F4 in a child
  // control closes the whole window.
  if (m.wp == VK_F4 && (m.lp & (LPARAM(1) << 29))) {
    HWND top = GetAncestor(m.hwnd, GA_ROOT);
    PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  return 0;
}

LRESULT on_changeuistate(const message& m) {
  // The request climbs to the top-level window, which compares it with its own bits and sends
  // WM_UPDATEUISTATE back down the tree.
  if (HWND parent = parent_if_child(m.hwnd)) return SendMessageW(parent, m.msg, m.wp, m.lp);
  WORD current = 0;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, m.hwnd);
    if (!w) return 0;
    current = w->ui_state;
  }
  // A request that would change nothing stops here. UIS_INITIALIZE goes on regardless, which sets
  // the children to the same bits even if theirs differ.
  if (apply_ui_action(current, m.wp) != current || LOWORD(m.wp) == UIS_INITIALIZE)
    SendMessageW(m.hwnd, WM_UPDATEUISTATE, m.wp, 0);
  return 0;
}

LRESULT on_updateuistate(const message& m) {
  std::vector<HWND> kids;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, m.hwnd);
    if (!w) return 0;
    w->ui_state = apply_ui_action(w->ui_state, m.wp);
    // The list is copied because the messages below are sent without the lock, and their handlers
    // may create or destroy windows.
    kids = w->children;
  }
  for (HWND c : kids) SendMessageW(c, WM_UPDATEUISTATE, m.wp, m.lp);
  return 0;
}

LRESULT on_queryuistate(const message& m) {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, m.hwnd);
  return w ? w->ui_state : 0;
}

LRESULT on_setredraw(const message& m) {
  auto wt = state().windows.lock();
  // Only the flag is set: turning redraw back on does not ask for a repaint, so the caller has to
  // invalidate the window.
  if (auto w = find_window(*wt, m.hwnd)) w->redraw_off = m.wp == 0;
  return 0;
}

LRESULT face_brush(const message&) { return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE)); }
LRESULT window_brush(const message&) { return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)); }

using handler = LRESULT (*)(const message&);

// The handler of a message; null for messages that answer 0.
handler handler_for(UINT msg) {
  switch (msg) {
    case WM_NCCREATE:
      return on_nccreate;
    case WM_NCCALCSIZE:
      return on_nccalcsize;
    case WM_NCHITTEST:
      return on_nchittest;
    case WM_SETTEXT:
      return on_settext;
    case WM_GETTEXT:
      return on_gettext;
    case WM_GETTEXTLENGTH:
      return on_gettextlength;
    case WM_CLOSE:
      return on_close;
    case WM_SYSCOMMAND:
      return on_syscommand;
    case WM_NCLBUTTONDOWN:
      return on_nclbuttondown;
    case WM_NCLBUTTONDBLCLK:
      return on_nclbuttondblclk;
    case WM_PAINT:
      return on_paint;
    case WM_ERASEBKGND:
      return on_erasebkgnd;
    case WM_NCPAINT:
      return on_ncpaint;
    case WM_NCDESTROY:
      return on_ncdestroy;
    case WM_NCACTIVATE:
      return on_ncactivate;
    case WM_ACTIVATE:
      return on_activate;
    case WM_MOUSEACTIVATE:
      return on_mouseactivate;
    case WM_SETCURSOR:
      return on_setcursor;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
      return pass_to_parent;
    case WM_WINDOWPOSCHANGING:
      return on_windowposchanging;
    case WM_WINDOWPOSCHANGED:
      return on_windowposchanged;
    case WM_RBUTTONUP:
      return on_rbuttonup;
    case WM_KEYDOWN:
      return on_keydown;
    case WM_HELP:
      return on_help;
    case WM_SETICON:
    case WM_GETICON:
      return on_seticon_geticon;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return on_keyup;
    case WM_SYSKEYDOWN:
      return on_syskeydown;
    case WM_CHANGEUISTATE:
      return on_changeuistate;
    case WM_UPDATEUISTATE:
      return on_updateuistate;
    case WM_QUERYUISTATE:
      return on_queryuistate;
    case WM_SETREDRAW:
      return on_setredraw;
    // The answer is the brush for the control's background: button face for these, the window
    // colour for edit controls and list boxes.
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return face_brush;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      return window_brush;
    default:
      return nullptr;
  }
}

}  // namespace

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  // A message without a handler is not an error; it is answered with 0.
  handler h = handler_for(msg);
  return h != nullptr ? h(message{hwnd, msg, wParam, lParam}) : 0;
}
