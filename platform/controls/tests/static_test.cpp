/*
 * Checks static controls by the messages they answer and by the pixels they show. Controls are
 * made inside the fixture's parent window, and colours are read from a snapshot of that whole
 * window after pending painting has run. The tests cover icons, mouse transparency, background
 * brushes supplied by a parent, and mnemonic underlines that follow the keyboard cue state.
 */
#include <cstdint>
#include <vector>

#include "controls_fixture.hpp"
#include "platform/controls/static_control.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/paint.hpp"

using namespace controls_test;

namespace {

class static_test : public fixture {
 protected:
  // The colour of a control's client pixel as shown in its top-level window.
  COLORREF pixel(HWND control, int x, int y) {
    // Paints and drains the queue first, as the snapshot shows only what has been drawn so far.
    UpdateWindow(parent);
    tess::headless::run_until_idle();
    cairo_surface_t* shot = tess::headless::snapshot(parent);
    RECT wr;
    GetWindowRect(parent, &wr);
    POINT p = screen_point(control, x, y);
    cairo_surface_flush(shot);
    auto* row = cairo_image_surface_get_data(shot) + (p.y - wr.top) * cairo_image_surface_get_stride(shot);
    std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[p.x - wr.left];
    cairo_surface_destroy(shot);
    // Cairo keeps red in the high colour byte and COLORREF in the low one, so the channels are
    // taken apart: 0xFF0000FF becomes RGB(0, 0, 0xFF).
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
  }
};

// Global because the window procedure that returns it is a lambda without captures, the only kind
// that converts to a WNDPROC.
HBRUSH brush_answer = nullptr;

}  // namespace

TEST_F(static_test, icon_resizes_the_control) {
  HWND s = make_control(u"Static", u"", SS_ICON, RECT{10, 10, 20, 20}, 3);
  std::vector<std::uint32_t> pixels(24 * 16, 0xFF0000FFu);
  HICON icon = tess::gfx::create_icon(24, 16, pixels);
  ASSERT_NE(icon, nullptr);
  // STM_SETICON returns the previous icon, so 0 means that none was set.
  EXPECT_EQ(SendMessageW(s, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0), 0);
  EXPECT_EQ(SendMessageW(s, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(icon));
  RECT rc;
  GetClientRect(s, &rc);
  // The control was made 10 by 10 and takes the icon's 24 by 16.
  EXPECT_EQ(rc.right, 24);
  EXPECT_EQ(rc.bottom, 16);
  EXPECT_EQ(pixel(s, 5, 5), RGB(0, 0, 0xFF));
  // Text statics take no icon.
  HWND text = make_control(u"Static", u"x", SS_LEFT, RECT{50, 10, 90, 30}, 4);
  EXPECT_EQ(SendMessageW(text, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0), 0);
  EXPECT_EQ(SendMessageW(text, STM_GETICON, 0, 0), 0);
  // The control goes before the icon, which it would otherwise still refer to.
  DestroyWindow(s);
  DestroyIcon(icon);
}

TEST_F(static_test, labels_are_transparent_to_the_mouse_unless_they_notify) {
  HWND label = make_control(u"Static", u"&Label", SS_LEFT, RECT{10, 10, 100, 30}, 3);
  HWND notify = make_control(u"Static", u"Link", SS_NOTIFY, RECT{10, 40, 100, 60}, 4);
  POINT p = centre(label), q = centre(notify);
  // HTTRANSPARENT passes the mouse on to the window beneath, so a plain label never gets the
  // click; SS_NOTIFY makes the control answer HTCLIENT and report STN_CLICKED.
  EXPECT_EQ(SendMessageW(label, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTTRANSPARENT);
  EXPECT_EQ(SendMessageW(notify, WM_NCHITTEST, 0, MAKELPARAM(q.x, q.y)), HTCLIENT);
  EXPECT_EQ(SendMessageW(label, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  tess::headless::click(tess::headless::button::left, q);
  tess::headless::run_until_idle();
  EXPECT_EQ(codes_of(4), (std::vector<notification>{{4, STN_CLICKED}}));
}

TEST_F(static_test, parent_colours_the_background) {
  HWND s = make_control(u"Static", u"", SS_LEFT, RECT{10, 10, 100, 30}, 3);
  EXPECT_EQ(pixel(s, 50, 10), RGB(0xF0, 0xF0, 0xF0));
  brush_answer = CreateSolidBrush(RGB(0x10, 0x80, 0x20));
  // Subclass-free: the fixture parent forwards WM_CTLCOLORSTATIC to DefWindowProcW, so use a
  // parent of our own for this one.
  WNDCLASSEXW wc;
  wc.lpszClassName = u"ColourParent";
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // An edit field asks with WM_CTLCOLOREDIT while it is enabled and writable, a static with
    // WM_CTLCOLORSTATIC; both get the same brush.
    if (m == WM_CTLCOLORSTATIC || m == WM_CTLCOLOREDIT) return reinterpret_cast<LRESULT>(brush_answer);
    return DefWindowProcW(h, m, w, l);
  };
  RegisterClassExW(&wc);
  HWND coloured = CreateWindowExW(0, u"ColourParent", u"", WS_CHILD | WS_VISIBLE, 0, 100, 200, 100, parent,
                                  nullptr, nullptr, nullptr);
  HWND inner = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, coloured, nullptr,
                               nullptr, nullptr);
  HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 10, 40, 100, 20, coloured, nullptr,
                              nullptr, nullptr);
  EXPECT_EQ(pixel(inner, 50, 10), RGB(0x10, 0x80, 0x20));
  EXPECT_EQ(pixel(edit, 50, 10), RGB(0x10, 0x80, 0x20));
  // Order matters: a class cannot be unregistered while a window of it exists, and the controls
  // paint with the brush until they are gone.
  DestroyWindow(coloured);
  UnregisterClassW(u"ColourParent", nullptr);
  DeleteObject(brush_answer);
}

TEST_F(static_test, mnemonic_underline_follows_the_keyboard_cues) {
  HWND label = make_control(u"Static", u"&Name", SS_LEFT, RECT{10, 10, 100, 30}, 3);
  HWND plain = make_control(u"Static", u"&Name", SS_LEFT | SS_NOPREFIX, RECT{10, 40, 100, 60}, 4);
  const COLORREF face = RGB(0xF0, 0xF0, 0xF0);
  // Sent to the parent, WM_UPDATEUISTATE changes its state and travels down to the children.
  // UIS_CLEAR removes the hide flag, so underlines show; UIS_SET hides them again.
  SendMessageW(parent, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL), 0);
  const int shown = ink(label, face);
  SendMessageW(parent, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEACCEL), 0);
  const int hidden = ink(label, face);
  // Text and background are the same in both measurements, so the underline makes the difference.
  EXPECT_GT(shown, hidden);
  EXPECT_GT(ink(plain, face), hidden);  // SS_NOPREFIX shows the "&" itself
}
