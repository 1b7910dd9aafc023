/*
 * Runs a pair of arrow buttons that steps a number through a range and can keep that number as
 * text in a neighbouring buddy window. A click, or an arrow key caught by the subclass on the
 * buddy, ends in step(), which reads the position, asks the parent, stores the result and reports
 * it as a scroll message. With UDS_SETBUDDYINT the buddy's text takes precedence over the stored
 * position whenever it parses and lies in the range, so handlers read through position() and write
 * through set_position().
 */
#include "platform/comctl/up_down.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/comctl/detail/control_class.hpp"
#include "platform/comctl/detail/item_paint.hpp"
#include "platform/comctl/theme.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/scrollbar.hpp"
#include "platform/window/subclass.hpp"

namespace {

constexpr UINT_PTR buddy_subclass_id = 0x5544;  // "UD"

// The position as the buddy shows it: decimal, with "," between thousands unless asked not to.
std::u16string number_text(int value, bool thousands) {
  // Widened to long long before negating, because the lowest int has no positive counterpart in
  // int.
  std::string digits = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
  // Works from the right so that earlier insertions don't shift later ones: 1234567 becomes
  // 1234,567 and then 1,234,567. Stopping at i > 0 keeps 123 free of a leading comma.
  if (thousands)
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
      digits.insert(static_cast<std::size_t>(i), 1, ',');
  std::u16string out = value < 0 ? u"-" : u"";
  for (char c : digits) out += static_cast<char16_t>(c);
  return out;
}

// The number in a buddy's text (separators skipped); false when it is none.
bool parse_number(const std::u16string& text, int* value) {
  std::string digits;
  for (char16_t c : text) {
    if (c == u',' || c == u' ') continue;
    // The cast to char below would otherwise turn a wide character into an unrelated one, perhaps
    // a digit.
    if (c > 0x7F) return false;
    digits += static_cast<char>(c);
  }
  if (digits.empty()) return false;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
  // The whole text must be consumed, so "12a" fails, as does a number too large for int; "-1,234"
  // gives -1234.
  return error == std::errc() && end == digits.data() + digits.size();
}

// The buddy's subclass holds this object's raw address, so the object must stay where it is while
// attached and let go of the buddy before it dies.
class up_down {
 public:
  explicit up_down(HWND self) : self_(self) {}
  ~up_down() { release_buddy(); }

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
    handler h = handler_for(msg);
    return h != nullptr ? (this->*h)(wp, lp) : DefWindowProcW(self_, msg, wp, lp);
  }

  // Up and Down in the buddy (UDS_ARROWKEYS).
  static LRESULT buddy_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
    auto* self = reinterpret_cast<up_down*>(ref);
    if (msg == WM_KEYDOWN && (wp == VK_UP || wp == VK_DOWN)) {
      self->step(wp == VK_UP ? 1 : -1);
      return 0;
    }
    // Without DLGC_WANTARROWS a dialog would use the arrow keys to move between controls and the
    // buddy would never see them.
    if (msg == WM_GETDLGCODE) return DefSubclassProc(hwnd, msg, wp, lp) | DLGC_WANTARROWS;
    return DefSubclassProc(hwnd, msg, wp, lp);
  }

 private:
  using handler = LRESULT (up_down::*)(WPARAM, LPARAM);
  static handler handler_for(UINT msg);

  DWORD style() const { return static_cast<DWORD>(GetWindowLongPtrW(self_, GWL_STYLE)); }
  // std::clamp needs its bounds in order, while low_ may exceed high_, as it does by default.
  int clamp(int pos) const { return std::clamp(pos, std::min(low_, high_), std::max(low_, high_)); }
  // The position, read back from the buddy's text with UDS_SETBUDDYINT.
  int position(bool* error = nullptr);
  void set_position(int pos);
  void step(int direction);
  void attach_buddy(HWND buddy);
  void release_buddy();
  RECT arrow_rect(bool up) const;

  LRESULT on_create(WPARAM, LPARAM);
  LRESULT on_paint(WPARAM, LPARAM);
  // The two halves from arrow_rect() cover the client area, so erasing first would only add
  // flicker.
  LRESULT on_erasebkgnd(WPARAM, LPARAM) { return 1; }
  LRESULT on_lbuttondown(WPARAM, LPARAM lp);
  LRESULT on_lbuttonup(WPARAM, LPARAM);
  LRESULT on_setrange(WPARAM, LPARAM lp);
  LRESULT on_getrange(WPARAM, LPARAM) { return MAKELONG(static_cast<WORD>(high_), static_cast<WORD>(low_)); }
  LRESULT on_setrange32(WPARAM wp, LPARAM lp);
  LRESULT on_getrange32(WPARAM wp, LPARAM lp);
  LRESULT on_setpos(WPARAM, LPARAM lp);
  LRESULT on_getpos(WPARAM, LPARAM);
  LRESULT on_setpos32(WPARAM, LPARAM lp);
  LRESULT on_getpos32(WPARAM, LPARAM lp);
  LRESULT on_setbuddy(WPARAM wp, LPARAM);
  LRESULT on_getbuddy(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(buddy_); }

  HWND self_;
  HWND buddy_ = nullptr;
  int low_ = 100;  // the default range runs down from 100 to 0, as the system's does
  int high_ = 0;
  // Last known position; position() refreshes it from the buddy's text.
  int pos_ = 0;
  int pressed_ = 0;  // +1 up arrow, -1 down arrow, 0 none
};

up_down::handler up_down::handler_for(UINT msg) {
  switch (msg) {
    case WM_CREATE:
      return &up_down::on_create;
    case WM_PAINT:
      return &up_down::on_paint;
    case WM_ERASEBKGND:
      return &up_down::on_erasebkgnd;
    case WM_LBUTTONDOWN:
    // A double click counts as a press, so the second of two quick clicks steps as well.
    case WM_LBUTTONDBLCLK:
      return &up_down::on_lbuttondown;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      return &up_down::on_lbuttonup;
    case UDM_SETRANGE:
      return &up_down::on_setrange;
    case UDM_GETRANGE:
      return &up_down::on_getrange;
    case UDM_SETRANGE32:
      return &up_down::on_setrange32;
    case UDM_GETRANGE32:
      return &up_down::on_getrange32;
    case UDM_SETPOS:
      return &up_down::on_setpos;
    case UDM_GETPOS:
      return &up_down::on_getpos;
    case UDM_SETPOS32:
      return &up_down::on_setpos32;
    case UDM_GETPOS32:
      return &up_down::on_getpos32;
    case UDM_SETBUDDY:
      return &up_down::on_setbuddy;
    case UDM_GETBUDDY:
      return &up_down::on_getbuddy;
    default:
      return nullptr;
  }
}

// Text that is no number or lies outside the range is not clamped: pos_ keeps its last value,
// which is returned with *error set. With a range of 0 to 10, a typed 25 after 7 yields 7 and an
// error.
int up_down::position(bool* error) {
  if (error != nullptr) *error = false;
  if (buddy_ != nullptr && (style() & UDS_SETBUDDYINT)) {
    // One extra character leaves room for the terminator; the resize then cuts the string to what
    // was copied.
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(buddy_)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(buddy_, text.data(), static_cast<int>(text.size()))));
    int value = 0;
    if (parse_number(text, &value) && value == clamp(value)) {
      pos_ = value;
    } else if (error != nullptr) {
      *error = true;
    }
  }
  return pos_;
}

void up_down::set_position(int pos) {
  // Stored before the text is written, since the buddy may notify its parent of the change and the
  // parent may ask for the position at once.
  pos_ = clamp(pos);
  if (buddy_ != nullptr && (style() & UDS_SETBUDDYINT))
    SetWindowTextW(buddy_, number_text(pos_, !(style() & UDS_NOTHOUSANDS)).c_str());
}

// One step up (+1) or down (-1): asked of the parent, then made and reported.
void up_down::step(int direction) {
  const int now = position();
  // The arrow that points up moves towards the range's upper end, which may be its low value.
  const int delta = high_ >= low_ ? direction : -direction;
  NMUPDOWN nm;
  nm.iPos = now;
  nm.iDelta = delta;
  // A nonzero answer refuses the step, and the parent may also change nm.iDelta. Its handler may
  // destroy this control, so no member is touched unless the window still exists.
  if (tess::comctl::send_notify(self_, UDN_DELTAPOS, nm.hdr) != 0 || !IsWindow(self_)) return;
  int target = now + nm.iDelta;
  const int lo = std::min(low_, high_), hi = std::max(low_, high_);
  // With a range of 0 to 10, a step up from 10 gives 11 and wraps to 0; a step down from 0 gives
  // -1 and wraps to 10. Without UDS_WRAP the clamp holds the position at the end, and the parent
  // gets no scroll message.
  if (style() & UDS_WRAP) {
    if (target > hi) target = lo;
    if (target < lo) target = hi;
  }
  target = clamp(target);
  if (target == now) return;
  set_position(target);
  const UINT scroll = (style() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  // The message carries just the low 16 bits of the position; UDM_GETPOS32 gives the full value.
  if (HWND parent = GetParent(self_))
    SendMessageW(parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(pos_)),
                 reinterpret_cast<LPARAM>(self_));
}

void up_down::attach_buddy(HWND buddy) {
  // The old buddy must lose its subclass before buddy_ is overwritten, or it would keep calling
  // into this object.
  release_buddy();
  buddy_ = buddy;
  if (buddy_ == nullptr) return;
  if (style() & UDS_ARROWKEYS)
    SetWindowSubclass(buddy_, buddy_proc, buddy_subclass_id, reinterpret_cast<DWORD_PTR>(this));
  if (style() & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
    // The arrows take the buddy's height and sit inside its right (or left) edge.
    RECT b, me;
    GetWindowRect(buddy_, &b);
    GetWindowRect(self_, &me);
    HWND parent = GetParent(self_);
    // SetWindowPos takes a child's place in its parent's client coordinates, while GetWindowRect
    // gives screen ones.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
    const int w = me.right - me.left;
    const bool right = style() & UDS_ALIGNRIGHT;
    // The buddy gives up the control's width. With a buddy from 10 to 110 and w = 16, right
    // alignment leaves it 10 to 94 and puts the arrows at 94 to 110.
    SetWindowPos(buddy_, nullptr, right ? b.left : b.left + w, b.top, b.right - b.left - w, b.bottom - b.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(self_, nullptr, right ? b.right - w : b.left, b.top, w, b.bottom - b.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Replaces whatever text the new buddy had with the current position.
  if (style() & UDS_SETBUDDYINT) set_position(pos_);
}

void up_down::release_buddy() {
  // The buddy may have been destroyed first. Without UDS_ARROWKEYS no subclass was set and the
  // removal finds nothing.
  if (buddy_ != nullptr && IsWindow(buddy_)) RemoveWindowSubclass(buddy_, buddy_proc, buddy_subclass_id);
  buddy_ = nullptr;
}

// When horizontal, "up" is the right half. Both halves share the middle edge, which PtInRect
// counts to the right or lower one; an odd height of 17 splits into 8 and 9.
RECT up_down::arrow_rect(bool up) const {
  RECT rc;
  GetClientRect(self_, &rc);
  if (style() & UDS_HORZ) {
    const int mid = rc.right / 2;
    return up ? RECT{mid, 0, rc.right, rc.bottom} : RECT{0, 0, mid, rc.bottom};
  }
  const int mid = rc.bottom / 2;
  return up ? RECT{0, 0, rc.right, mid} : RECT{0, mid, rc.right, rc.bottom};
}

LRESULT up_down::on_create(WPARAM, LPARAM) {
  // The previous window in z-order is usually the sibling created just before, so the buddy has to
  // be created first.
  if (style() & UDS_AUTOBUDDY) attach_buddy(GetWindow(self_, GW_HWNDPREV));
  return 0;
}

LRESULT up_down::on_paint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(self_, &ps);
  if (dc == nullptr) return 0;
  const bool horizontal = style() & UDS_HORZ, enabled = IsWindowEnabled(self_);
  HTHEME theme = OpenThemeData(self_, u"ScrollBar");
  for (bool up : {true, false}) {
    const RECT r = arrow_rect(up);
    const bool pressed = pressed_ == (up ? 1 : -1);
    int state = horizontal ? (up ? ABS_RIGHTNORMAL : ABS_LEFTNORMAL) : (up ? ABS_UPNORMAL : ABS_DOWNNORMAL);
    state += !enabled ? 3 : pressed ? 2 : 0;  // NORMAL, HOT, PRESSED, DISABLED follow each other
    if (theme != nullptr) DrawThemeBackground(theme, dc, SBP_ARROWBTN, state, &r, nullptr);
  }
  if (theme != nullptr) CloseThemeData(theme);
  EndPaint(self_, &ps);
  return 0;
}

LRESULT up_down::on_lbuttondown(WPARAM, LPARAM lp) {
  const POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  const RECT up = arrow_rect(true);
  pressed_ = PtInRect(&up, pt) ? 1 : -1;
  // Capture brings the button release here even when the mouse has left the control.
  SetCapture(self_);
  InvalidateRect(self_, nullptr, FALSE);
  if (buddy_ != nullptr && GetFocus() != buddy_) SetFocus(buddy_);
  // Comes last because the parent's handlers may destroy the control during the step.
  step(pressed_);
  return 0;
}

LRESULT up_down::on_lbuttonup(WPARAM, LPARAM) {
  if (pressed_ == 0) return 0;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into this handler; the
  // nested call then returns at the check above.
  pressed_ = 0;
  if (GetCapture() == self_) ReleaseCapture();
  InvalidateRect(self_, nullptr, FALSE);
  return 0;
}

LRESULT up_down::on_setrange(WPARAM, LPARAM lp) {
  // The low word holds the upper end and the high word the lower. Going through short keeps the
  // sign, so 0xFFFB arrives as -5.
  return on_setrange32(static_cast<WPARAM>(static_cast<short>(HIWORD(lp))), static_cast<short>(LOWORD(lp)));
}

LRESULT up_down::on_setrange32(WPARAM wp, LPARAM lp) {
  // The ends are kept as given, even reversed, because their order decides which way the up arrow
  // counts.
  low_ = static_cast<int>(wp);
  high_ = static_cast<int>(lp);
  pos_ = clamp(pos_);
  return 0;
}

LRESULT up_down::on_getrange32(WPARAM wp, LPARAM lp) {
  if (auto* low = reinterpret_cast<int*>(wp)) *low = low_;
  if (auto* high = reinterpret_cast<int*>(lp)) *high = high_;
  return 0;
}

LRESULT up_down::on_setpos(WPARAM, LPARAM lp) {
  // Read first, since set_position() overwrites both the stored value and the buddy's text.
  const int old = position();
  set_position(static_cast<short>(LOWORD(lp)));
  return static_cast<short>(old);
}

LRESULT up_down::on_getpos(WPARAM, LPARAM) {
  bool error = false;
  const int pos = position(&error);
  // The high word is 1 when the buddy's text could not be used; the low word then holds the last
  // known position.
  return MAKELONG(static_cast<WORD>(pos), error ? 1 : 0);
}

LRESULT up_down::on_setpos32(WPARAM, LPARAM lp) {
  const int old = position();
  set_position(static_cast<int>(lp));
  return old;
}

LRESULT up_down::on_getpos32(WPARAM, LPARAM lp) {
  bool error = false;
  const int pos = position(&error);
  if (auto* out = reinterpret_cast<BOOL*>(lp)) *out = error ? TRUE : FALSE;
  return pos;
}

LRESULT up_down::on_setbuddy(WPARAM wp, LPARAM) {
  // Saved first because attach_buddy() clears the field.
  HWND old = buddy_;
  attach_buddy(reinterpret_cast<HWND>(wp));
  return reinterpret_cast<LRESULT>(old);
}

LRESULT up_down_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return tess::comctl::detail::dispatch_to_state<up_down>(hwnd, msg, wp, lp);
}

}  // namespace

bool tess::comctl::register_up_down_class() noexcept {
  return detail::register_control_class(UPDOWN_CLASSW, &up_down_proc);
}
