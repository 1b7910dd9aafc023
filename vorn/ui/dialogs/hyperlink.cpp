/*
 * Turns an existing static control into a link by subclassing it and painting it here. Attaching
 * stores the address and colour, makes an underlined copy of the control's font and installs the
 * subclass procedure, which passes the window's messages to the object they belong to. Mouse and
 * keyboard input both end in the same open call, and detaching or destroying the window ends the
 * connection. The window keeps a plain pointer to the object, so the object must stay in place
 * while attached.
 */
#include "vorn/ui/dialogs/hyperlink.hpp"

#include <algorithm>

#include "platform/controls/static_control.hpp"
#include "platform/gdi/font.hpp"
#include "platform/gdi/text.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/subclass.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"

namespace vorn::ui {
namespace {

constexpr UINT_PTR link_subclass_id = 0x4C4B;  // "LK"

// A colour channel as a byte: truncated, as the theme's link colour is packed.
BYTE channel(float c) { return static_cast<BYTE>(std::clamp(c, 0.0f, 1.0f) * 255.0f); }

}  // namespace

hyperlink::~hyperlink() { detach(); }

bool hyperlink::attach(HWND static_control, std::u16string url, const theme::details::color_table& colours) {
  // Lets go of an earlier static first, so a refused window leaves the object attached to nothing.
  detach();
  if (static_control == nullptr || !windows::class_name_is(static_control, u"Static")) return false;
  window_ = static_control;
  url_ = std::move(url);
  const D2D1_COLOR_F c = colours.defaults.hyperlink.effective;
  colour_ = RGB(channel(c.r), channel(c.g), channel(c.b));
  const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
  // Without SS_NOTIFY a static lets mouse messages through to its parent, and the click handling
  // below would not see them.
  SetWindowLongPtrW(window_, GWL_STYLE, style | SS_NOTIFY | WS_TABSTOP);
  make_font();
  SetWindowSubclass(window_, subclass_proc, link_subclass_id, reinterpret_cast<DWORD_PTR>(this));
  InvalidateRect(window_, nullptr, TRUE);
  return true;
}

void hyperlink::detach() noexcept {
  // After the window's own destruction window_ is already null, and only the font is left to free.
  if (window_ != nullptr && IsWindow(window_)) {
    RemoveWindowSubclass(window_, subclass_proc, link_subclass_id);
    InvalidateRect(window_, nullptr, TRUE);
  }
  window_ = nullptr;
  if (font_ != nullptr) DeleteObject(font_);
  font_ = nullptr;
}

bool hyperlink::open() const {
  std::function<void()> failed;
  // The callback holds copies of the report and the address, since it may run after this object is
  // gone or attached elsewhere.
  if (unopened_report_) failed = [report = unopened_report_, url = url_] { report(url); };
  HINSTANCE result = tess::shell::open_target(window_, url_.c_str(), std::move(failed));
  // The ShellExecute convention: values above 32 mean success, the others are error codes.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

void hyperlink::make_font() {
  HFONT base = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
  // A static that was never given a font answers null; the parent's font is tried next, then the
  // system message font at the window's DPI.
  if (base == nullptr) base = reinterpret_cast<HFONT>(SendMessageW(GetParent(window_), WM_GETFONT, 0, 0));
  LOGFONTW lf;
  if (base == nullptr || !tess::font_logfont(base, lf)) {
    NONCLIENTMETRICSW metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                               windows::dpi_for_window(window_));
    lf = metrics.lfMessageFont;
  }
  lf.lfUnderline = TRUE;
  if (font_ != nullptr) DeleteObject(font_);
  font_ = CreateFontIndirectW(&lf);
}

void hyperlink::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window_, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(window_, &rc);
  // The parent paints the background as it does for its other statics.
  auto brush =
      reinterpret_cast<HBRUSH>(SendMessageW(GetParent(window_), WM_CTLCOLORSTATIC,
                                            reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window_)));
  FillRect(dc, &rc, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ old = SelectObject(dc, font_);
  // Mode and colour are set after WM_CTLCOLORSTATIC, because the parent may change both on this
  // device context while it picks the brush.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour_);
  const std::u16string text = windows::window_text(window_);
  RECT bounds = rc;
  // This call only measures: bounds shrinks to the text, so the focus frame surrounds the words
  // and not the whole control.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds,
            DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  if (GetFocus() == window_) {
    // A dotted frame around the text.
    HBRUSH dot = CreateSolidBrush(colour_);
    // Every second pixel is filled: a text 10 pixels wide gets dots at offsets 0, 2, 4, 6 and 8.
    for (int x = bounds.left; x < bounds.right; x += 2) {
      RECT top{x, bounds.top, x + 1, bounds.top + 1}, bottom{x, bounds.bottom - 1, x + 1, bounds.bottom};
      FillRect(dc, &top, dot);
      FillRect(dc, &bottom, dot);
    }
    for (int y = bounds.top; y < bounds.bottom; y += 2) {
      RECT left{bounds.left, y, bounds.left + 1, y + 1}, right{bounds.right - 1, y, bounds.right, y + 1};
      FillRect(dc, &left, dot);
      FillRect(dc, &right, dot);
    }
    DeleteObject(dot);
  }
  SelectObject(dc, old);
  EndPaint(window_, &ps);
}

LRESULT hyperlink::subclass_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  auto* self = reinterpret_cast<hyperlink*>(ref);
  if (msg == WM_NCDESTROY) {
    // The default handling comes first; clearing window_ then keeps a later detach away from a
    // dead handle.
    LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
    self->window_ = nullptr;
    return r;
  }
  return self->handle(msg, wp, lp);
}

LRESULT hyperlink::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_SETFONT: {
      // The static must store the new font first, because make_font reads it back with WM_GETFONT.
      LRESULT r = DefSubclassProc(window_, msg, wp, lp);
      make_font();
      return r;
    }
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return TRUE;
    case WM_GETDLGCODE: {
      const auto* m = reinterpret_cast<const MSG*>(lp);
      // Enter is claimed only when the dialog asks about that very key press, else it would go to
      // the default button. Tab and Esc stay with the dialog.
      const bool enter = m != nullptr && m->message == WM_KEYDOWN && m->wParam == VK_RETURN;
      return DLGC_WANTCHARS | (enter ? DLGC_WANTALLKEYS : 0);
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(window_, nullptr, TRUE);
      return DefSubclassProc(window_, msg, wp, lp);
    case WM_LBUTTONDOWN:
      pressed_ = true;
      SetFocus(window_);
      return 0;
    case WM_LBUTTONUP: {
      // A click counts only if the button went down on the link and comes up inside it.
      const bool was = pressed_;
      pressed_ = false;
      RECT rc;
      GetClientRect(window_, &rc);
      if (was && PtInRect(&rc, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)})) open();
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_RETURN) {
        open();
        return 0;
      }
      return DefSubclassProc(window_, msg, wp, lp);
    case WM_CHAR:
      if (wp == u' ') open();
      return 0;
    default:
      return DefSubclassProc(window_, msg, wp, lp);
  }
}

}  // namespace vorn::ui
