/*
 * Shows a small text window near the cursor when the mouse rests on a registered tool. Mouse
 * messages arrive through TTM_RELAYEVENT, sent by the owner or by the subclass procedure that
 * add() installs for TTF_SUBCLASS tools. A move onto a new tool records it in current_ and starts
 * the show timer; when that fires, on_show_timer checks the situation again, measures the text,
 * places the window and starts the pop timer. hide() removes the tip but keeps current_, so the
 * same tool does not pop up again, while leave() also forgets the tool.
 */
#include "platform/comctl/tooltip.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/display_units.hpp"
#include "platform/base/resource.hpp"
#include "platform/comctl/detail/control_class.hpp"
#include "platform/comctl/detail/tooltip_text.hpp"
#include "platform/comctl/theme.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/subclass.hpp"
#include "platform/window/timers.hpp"

// Turns menu-style text into plain text: "&Save\tCtrl+S" becomes "Save" and "A && B" becomes "A &
// B". A single '&' is dropped, also at the end, and the text stops at the first tab. With
// no_prefix the text is kept whole.
std::u16string tess::comctl::detail::tooltip_display_text(std::u16string_view text, bool no_prefix) {
  if (no_prefix) return std::u16string(text);
  std::u16string shown;
  for (std::size_t i = 0; i < text.size() && text[i] != u'\t'; ++i) {
    if (text[i] != u'&') {
      shown += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == u'&') {
      shown += u'&';
      ++i;
    }
  }
  return shown;
}

namespace {

using tess::comctl::detail::dispatch_to_state;

constexpr UINT_PTR show_timer = 1;
constexpr UINT_PTR pop_timer = 2;
constexpr int padding_x = 6, padding_y = 3;  // DIPs between the border and the text
constexpr int cursor_gap = 20;               // DIPs below the hot spot

// hwnd and id together identify a tool. rect is in client coordinates of hwnd, as it is compared
// with the positions in mouse messages.
struct tool {
  UINT flags;
  HWND hwnd;
  UINT_PTR id;
  RECT rect;
  std::u16string text;
};

LRESULT relay_mouse_messages(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR) noexcept;

class tooltip {
 public:
  explicit tooltip(HWND self) : self_(self) {}

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_NCCREATE:
        // A tool window that never takes the activation, whatever the creator asked for.
        SetWindowLongPtrW(self_, GWL_EXSTYLE,
                          GetWindowLongPtrW(self_, GWL_EXSTYLE) | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
        break;
      case WM_THEMECHANGED:
        InvalidateRect(self_, nullptr, TRUE);
        return 0;
      case WM_NCHITTEST:
        // Lets the mouse reach the window below, so a tip under the cursor does not take the moves
        // meant for its tool.
        return HTTRANSPARENT;
      case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
      case WM_TIMER:
        if (wp == show_timer)
          on_show_timer();
        else if (wp == pop_timer)
          hide();
        else
          break;
        return 0;
      case WM_PAINT:
        paint();
        return 0;
      case WM_ERASEBKGND:
        // Reports the background as handled, because paint() draws it together with the text and a
        // separate erase would flicker.
        return 1;
      case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(wp);
        if (LOWORD(lp)) InvalidateRect(self_, nullptr, TRUE);
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
      case WM_DESTROY:
        // The subclass data holds this window's handle, so it must be removed before the handle
        // goes stale. For tools that were not subclassed the removal finds nothing to do.
        for (const tool& t : tools_) unsubclass(t.hwnd);
        tools_.clear();
        break;
      case WM_NCDESTROY:
        // Only the font made by font_for is deleted; one received through WM_SETFONT still belongs
        // to its sender.
        if (own_font_) DeleteObject(own_font_);
        break;
      case TTM_ADDTOOLW:
        return add(reinterpret_cast<const TTTOOLINFOW*>(lp));
      case TTM_DELTOOLW:
        remove(reinterpret_cast<const TTTOOLINFOW*>(lp));
        return 0;
      case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(tools_.size());
      case TTM_ACTIVATE:
        active_ = wp != 0;
        if (!active_) leave();
        return 0;
      case TTM_SETMAXTIPWIDTH: {
        const int before = max_width_;
        // Negative widths all become -1, which means no limit and a single line; zero or more
        // turns on word wrapping.
        max_width_ = std::max(-1, static_cast<int>(lp));
        return before;
      }
      case TTM_GETMAXTIPWIDTH:
        return max_width_;
      case TTM_RELAYEVENT:
        if (lp != 0) relay(*reinterpret_cast<const MSG*>(lp));
        return 0;
      default:
        break;
    }
    return DefWindowProcW(self_, msg, wp, lp);
  }

  // The mouse messages a tool window receives.
  void relay(const MSG& m) {
    switch (m.message) {
      case WM_MOUSEMOVE:
        moved(m.hwnd, POINT{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)});
        break;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDBLCLK:
      case WM_MBUTTONDBLCLK:
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      case WM_MBUTTONUP:
        hide();  // stays hidden until the mouse moves to another tool
        break;
      case WM_MOUSELEAVE:
        // A leave message from another window must not cancel the tool that is now current.
        if (current_ && current_->hwnd == m.hwnd) leave();
        break;
      default:
        break;
    }
  }

 private:
  // Tools are remembered by key and not by pointer, since adding or removing one can move the
  // vector's elements.
  struct tool_key {
    HWND hwnd;
    UINT_PTR id;
    friend bool operator==(const tool_key&, const tool_key&) = default;
  };

  const tool* find(tool_key key) const {
    auto it = std::find_if(tools_.begin(), tools_.end(),
                           [&](const tool& t) { return t.hwnd == key.hwnd && t.id == key.id; });
    return it == tools_.end() ? nullptr : &*it;
  }

  BOOL add(const TTTOOLINFOW* info) {
    if (info == nullptr || info->cbSize < TTTOOLINFOW_V1_SIZE || !IsWindow(info->hwnd)) return FALSE;
    if (find({info->hwnd, info->uId}) != nullptr) return FALSE;
    tool t{info->uFlags, info->hwnd, info->uId, info->rect, {}};
    if (info->lpszText != nullptr && info->lpszText != LPSTR_TEXTCALLBACKW) {
      if (IS_INTRESOURCE(info->lpszText)) {
        const WCHAR* text = nullptr;
        // With a buffer length of 0, LoadStringW stores a pointer to the resource text itself.
        // That text need not end in a null, so the returned length sets how much is copied.
        const int n = LoadStringW(info->hinst, LOWORD(reinterpret_cast<ULONG_PTR>(info->lpszText)),
                                  reinterpret_cast<LPWSTR>(&text), 0);
        if (n > 0 && text != nullptr) t.text.assign(text, static_cast<std::size_t>(n));
      } else {
        t.text = info->lpszText;
      }
    }
    tools_.push_back(std::move(t));
    // The tooltip's handle serves as the subclass id, so several tooltips can watch one window,
    // and a second tool on the same window reuses the existing subclass.
    if (info->uFlags & TTF_SUBCLASS)
      SetWindowSubclass(info->hwnd, &relay_mouse_messages, reinterpret_cast<UINT_PTR>(self_),
                        reinterpret_cast<DWORD_PTR>(self_));
    return TRUE;
  }

  void remove(const TTTOOLINFOW* info) {
    if (info == nullptr || info->cbSize < TTTOOLINFOW_V1_SIZE) return;
    const tool_key key{info->hwnd, info->uId};
    auto it = std::find_if(tools_.begin(), tools_.end(), [&](const tool& t) {
      return tool_key{t.hwnd, t.id} == key;
    });
    if (it == tools_.end()) return;
    // A tip that is showing or pending for this tool is cancelled before its entry disappears.
    if (current_ == key) leave();
    const HWND window = it->hwnd;
    tools_.erase(it);
    // The subclass is shared by the tools of a window, so it stays until the last one with
    // TTF_SUBCLASS is gone.
    if (std::none_of(tools_.begin(), tools_.end(),
                     [&](const tool& t) { return t.hwnd == window && (t.flags & TTF_SUBCLASS); }))
      unsubclass(window);
  }

  void unsubclass(HWND window) {
    if (IsWindow(window))
      RemoveWindowSubclass(window, &relay_mouse_messages, reinterpret_cast<UINT_PTR>(self_));
  }

  const tool* tool_at(HWND window, POINT pt) const {
    // Where tools overlap, the one added first wins. PtInRect leaves out the right and bottom
    // edges, so adjoining rectangles do not both match.
    for (const tool& t : tools_)
      if (t.hwnd == window && PtInRect(&t.rect, pt)) return &t;
    return nullptr;
  }

  void moved(HWND window, POINT pt) {
    const tool* t = tool_at(window, pt);
    if (t == nullptr) {
      if (current_ && current_->hwnd == window) leave();
      return;
    }
    const tool_key key{t->hwnd, t->id};
    if (current_ == key) return;  // waiting, showing, or popped until the mouse leaves the tool
    // Must be read before hide(), which would always make it false.
    const bool was_showing = IsWindowVisible(self_) != FALSE;
    hide();
    current_ = key;
    watch_leave(window);
    const UINT initial = GetDoubleClickTime();
    // Moving straight from a visible tip to another tool shortens the wait: with a double-click
    // time of 500 ms it is 100 ms instead of 500. The minimum of 1 keeps the delay above zero.
    SetTimer(self_, show_timer, was_showing ? std::max(1u, initial / 5) : initial, nullptr);
  }

  // Asks for the window's WM_MOUSELEAVE unless the window asked for it itself already (a
  // window has one tracking request, so ours would replace its own).
  static void watch_leave(HWND window) {
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_QUERY;
    if (TrackMouseEvent(&tme) && tme.hwndTrack == window && (tme.dwFlags & TME_LEAVE) &&
        !(tme.dwFlags & TME_NONCLIENT))
      return;
    tme = TRACKMOUSEEVENT{};
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = window;
    TrackMouseEvent(&tme);
  }

  void leave() {
    hide();
    current_.reset();
  }

  // Stops both timers even when nothing is visible, which also cancels a tip that is still
  // waiting. current_ is left alone; leave() clears it.
  void hide() {
    KillTimer(self_, show_timer);
    KillTimer(self_, pop_timer);
    if (IsWindowVisible(self_))
      SetWindowPos(self_, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  bool may_show(const tool& t) const {
    if (!active_) return false;
    // With TTS_ALWAYSTIP the tip may show over inactive windows. Otherwise the tool's top-level
    // window must be the active one.
    if (GetWindowLongPtrW(self_, GWL_STYLE) & TTS_ALWAYSTIP) return true;
    const HWND active = GetActiveWindow();
    return active != nullptr && GetAncestor(t.hwnd, GA_ROOT) == active;
  }

  std::u16string shown_text(const tool& t) const {
    return tess::comctl::detail::tooltip_display_text(
        t.text, (GetWindowLongPtrW(self_, GWL_STYLE) & TTS_NOPREFIX) != 0);
  }

  UINT text_format() const {
    return DT_NOPREFIX | DT_LEFT | (max_width_ >= 0 ? DT_WORDBREAK | DT_EXPANDTABS : DT_SINGLELINE);
  }

  HFONT font_for(UINT dpi) {
    // A font set by the owner is used at any DPI. Otherwise the status font is created once and
    // rebuilt only when a tool at another DPI is shown.
    if (font_ != nullptr) return font_;
    if (own_font_ == nullptr || own_font_dpi_ != dpi) {
      if (own_font_ != nullptr) DeleteObject(own_font_);
      NONCLIENTMETRICSW metrics;
      SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
      own_font_ = CreateFontIndirectW(&metrics.lfStatusFont);
      own_font_dpi_ = dpi;
    }
    return own_font_;
  }

  int scaled(int dips) const {
    // Rounds to the nearest pixel: at one and a half times the default DPI, 6 becomes 9 and 3
    // becomes 4.5, rounded up to 5.
    return static_cast<int>(dips * static_cast<int>(dpi_) / double(tess::default_dpi) + 0.5);
  }

  void on_show_timer() {
    // Window timers repeat, so it is stopped first to fire just once per hover.
    KillTimer(self_, show_timer);
    if (!current_) return;
    const tool* t = find(*current_);
    if (t == nullptr || !IsWindow(t->hwnd) || !may_show(*t)) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    POINT local = cursor;
    ScreenToClient(t->hwnd, &local);
    // The cursor may have left the tool during the wait without a message reaching this window, so
    // its present position is tested again.
    if (!PtInRect(&t->rect, local)) return;
    text_ = shown_text(*t);
    if (text_.empty()) return;
    // Set before measuring, because the font, padding and border all depend on it, and paint()
    // later uses the same value.
    dpi_ = GetDpiForWindow(t->hwnd);
    if (dpi_ == 0) dpi_ = GetDpiForSystem();
    const SIZE size = measure();
    place(cursor, size);
    // The tip stays for ten double-click times, 5 seconds at 500 ms, unless something hides it
    // sooner.
    SetTimer(self_, pop_timer, GetDoubleClickTime() * 10, nullptr);
  }

  SIZE measure() {
    HDC dc = GetDC(self_);
    HGDIOBJ old = SelectObject(dc, font_for(dpi_));
    // When wrapping, DrawTextW breaks lines at this width, so it must be at least 1. For a single
    // line the calculation widens the rectangle from 0 to fit the text.
    RECT r{0, 0, max_width_ >= 0 ? std::max(1, max_width_) : 0, 0};
    DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &r, text_format() | DT_CALCRECT);
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(self_, dc);
    const int border = std::max(1, scaled(1));
    // paint() takes off the same padding and border again; if the two differ, text is clipped or
    // wraps differently than measured.
    return SIZE{r.right - r.left + 2 * (scaled(padding_x) + border),
                r.bottom - r.top + 2 * (scaled(padding_y) + border)};
  }

  void place(POINT cursor, SIZE size) {
    POINT at{cursor.x, cursor.y + scaled(cursor_gap)};
    MONITORINFO mi;
    if (GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &mi)) {
      const RECT& work = mi.rcWork;
      if (at.x + size.cx > work.right) at.x = work.right - size.cx;
      // Tested after the right edge, so a tip wider than the work area keeps its beginning
      // visible.
      if (at.x < work.left) at.x = work.left;
      // With a work area ending at 1040, a cursor at 1030 and a height of 22, the tip would end
      // past the bottom, so its top goes to 1030 - 22 = 1008.
      if (at.y + size.cy > work.bottom) at.y = cursor.y - size.cy;  // above the cursor instead
      if (at.y < work.top) at.y = work.top;
    }
    SetWindowPos(self_, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(self_, nullptr, TRUE);
  }

  void paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(self_, &ps);
    if (dc == nullptr) return;
    RECT client;
    GetClientRect(self_, &client);
    HTHEME theme = OpenThemeData(self_, u"Tooltip");
    // Stays black if no theme opens or the table has no text colour.
    COLORREF text_color = 0;
    if (theme != nullptr) {
      DrawThemeBackground(theme, dc, TTP_STANDARD, 0, &client, nullptr);
      GetThemeColor(theme, TTP_STANDARD, 0, TMT_TEXTCOLOR, &text_color);
      CloseThemeData(theme);
    }
    SetTextColor(dc, text_color);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, font_for(dpi_));
    const int border = std::max(1, scaled(1));
    RECT text_rect = client;
    InflateRect(&text_rect, -(scaled(padding_x) + border), -(scaled(padding_y) + border));
    DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &text_rect, text_format());
    if (old != nullptr) SelectObject(dc, old);
    EndPaint(self_, &ps);
  }

  HWND self_;
  std::vector<tool> tools_;
  std::optional<tool_key> current_;
  // A copy taken when the tip is shown, so repainting does not depend on the tool still being
  // registered.
  std::u16string text_;
  bool active_ = true;
  int max_width_ = -1;
  UINT dpi_ = tess::default_dpi;
  HFONT font_ = nullptr;
  HFONT own_font_ = nullptr;
  UINT own_font_dpi_ = 0;
};

LRESULT relay_mouse_messages(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) noexcept {
  // The range covers moves and the left, right and middle buttons but not the wheel; WM_MOUSELEAVE
  // lies outside it and is tested separately.
  if ((msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONDBLCLK) || msg == WM_MOUSELEAVE) {
    const MSG m{hwnd, msg, wp, lp, static_cast<DWORD>(GetMessageTime()), {}};
    // SendMessageW returns only after the tooltip has handled the event, so passing the address of
    // a local is fine. The message then continues to the tool window unchanged.
    SendMessageW(reinterpret_cast<HWND>(ref), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

LRESULT tooltip_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return dispatch_to_state<tooltip>(hwnd, msg, wp, lp);
}

}  // namespace

// Has to succeed before a window of the tooltip class can be created.
bool tess::comctl::register_tooltip_class() noexcept {
  return detail::register_control_class(TOOLTIPS_CLASSW, &tooltip_proc);
}
