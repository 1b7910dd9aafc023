/*
 * Implements a field that records a key combination instead of text. A hot_key object keeps a
 * virtual key in vk_ and HOTKEYF_* bits in mods_, both 0 when empty; HKM_GETHOTKEY returns the
 * pair as one word, and hot_key_text turns that word into text. Key presses and HKM_SETHOTKEY end
 * in set, the single place that changes the pair, repaints and tells the parent. While vk_ is 0
 * the modifiers follow the keys being held; once a key is recorded, the combination stays until
 * another key press or a message replaces it.
 */
#include "platform/comctl/hot_key.hpp"

#include <string>

#include "platform/comctl/detail/control_class.hpp"
#include "platform/comctl/detail/control_font.hpp"
#include "platform/comctl/detail/item_paint.hpp"
#include "platform/comctl/theme.hpp"
#include "platform/controls/edit.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"

namespace {

using tess::comctl::detail::fill_rect;
using tess::comctl::detail::frame_rect;

// Names of the keys that are neither letters, digits, function nor number-pad digit keys.
struct named_key {
  int vk;
  const char16_t* name;
};
// Searched by key_name from top to bottom. The names are fixed and do not follow the keyboard
// layout; the codes from 0xBA to 0xDE are named by their character on a US keyboard.
constexpr named_key named_keys[] = {
    {VK_BACK, u"Backspace"},
    {VK_TAB, u"Tab"},
    {VK_RETURN, u"Enter"},
    {VK_PAUSE, u"Pause"},
    {VK_ESCAPE, u"Esc"},
    {VK_SPACE, u"Space"},
    {VK_PRIOR, u"Page Up"},
    {VK_NEXT, u"Page Down"},
    {VK_END, u"End"},
    {VK_HOME, u"Home"},
    {VK_LEFT, u"Left"},
    {VK_UP, u"Up"},
    {VK_RIGHT, u"Right"},
    {VK_DOWN, u"Down"},
    {VK_INSERT, u"Ins"},
    {VK_DELETE, u"Del"},
    {VK_APPS, u"Application"},
    {VK_MULTIPLY, u"Num *"},
    {VK_ADD, u"Num +"},
    {VK_SUBTRACT, u"Num -"},
    {VK_DECIMAL, u"Num Del"},
    {VK_DIVIDE, u"Num /"},
    {0xBA, u";"},
    {0xBB, u"="},
    {0xBC, u","},
    {0xBD, u"-"},
    {0xBE, u"."},
    {0xBF, u"/"},
    {0xC0, u"`"},
    {0xDB, u"["},
    {0xDC, u"\\"},
    {0xDD, u"]"},
    {0xDE, u"'"},
};

// The name of a key as the control shows it.
std::u16string key_name(BYTE vk) {
  // The virtual-key codes of digits and capital letters equal their character codes, so the code
  // itself is the name.
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
    return std::u16string(1, static_cast<char16_t>(vk));
  // F1 to F24, with a tens digit from 10 on: n = 12 gives 12 / 10 = 1 and 12 % 10 = 2, so "F12".
  if (vk >= VK_F1 && vk < VK_F1 + 24) {
    const int n = vk - VK_F1 + 1;
    std::u16string out = u"F";
    if (n >= 10) out += static_cast<char16_t>(u'0' + n / 10);
    return out + static_cast<char16_t>(u'0' + n % 10);
  }
  if (vk >= VK_NUMPAD0 && vk < VK_NUMPAD0 + 10)
    return u"Num " + std::u16string(1, static_cast<char16_t>(u'0' + vk - VK_NUMPAD0));
  for (const named_key& k : named_keys)
    if (k.vk == vk) return k.name;
  // A key without a name shows its code as two hex digits: 0x5B gives hex[5] and hex[11], so "Key
  // 0x5B".
  static constexpr char16_t hex[] = u"0123456789ABCDEF";
  return std::u16string(u"Key 0x") + hex[vk >> 4] + hex[vk & 0xF];
}

bool is_modifier(WPARAM vk) { return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU; }

// A negative GetKeyState means the key is down as of the message being handled, so the modifiers
// fit the key press even when the queue lags behind the keyboard.
BYTE modifiers_down() {
  BYTE mods = 0;
  if (GetKeyState(VK_SHIFT) < 0) mods |= HOTKEYF_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) mods |= HOTKEYF_CONTROL;
  if (GetKeyState(VK_MENU) < 0) mods |= HOTKEYF_ALT;
  return mods;
}

class hot_key {
 public:
  explicit hot_key(HWND self) : self_(self) {}

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
    handler h = handler_for(msg);
    return h != nullptr ? (this->*h)(wp, lp) : DefWindowProcW(self_, msg, wp, lp);
  }

 private:
  using handler = LRESULT (hot_key::*)(WPARAM, LPARAM);
  static handler handler_for(UINT msg);

  void set(BYTE vk, BYTE mods, bool notify);

  LRESULT on_paint(WPARAM, LPARAM);
  LRESULT on_erasebkgnd(WPARAM, LPARAM) { return 1; }
  LRESULT on_setfont(WPARAM wp, LPARAM lp);
  LRESULT on_getfont(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(font_.get()); }
  LRESULT on_focus(WPARAM, LPARAM);
  LRESULT on_killfocus(WPARAM, LPARAM);
  LRESULT on_lbuttondown(WPARAM, LPARAM);
  LRESULT on_getdlgcode(WPARAM, LPARAM) { return DLGC_WANTCHARS | DLGC_WANTARROWS; }
  LRESULT on_keydown(WPARAM wp, LPARAM lp);
  LRESULT on_keyup(WPARAM wp, LPARAM);
  // Swallowed because on_keydown has already recorded the key; DefWindowProcW would treat the
  // WM_SYSCHAR of Alt and a letter as a menu shortcut.
  LRESULT on_char(WPARAM, LPARAM) { return 0; }
  LRESULT on_sethotkey(WPARAM wp, LPARAM);
  LRESULT on_gethotkey(WPARAM, LPARAM) { return MAKEWORD(vk_, mods_); }
  LRESULT on_setrules(WPARAM, LPARAM) { return 0; }

  HWND self_;
  BYTE vk_ = 0;
  BYTE mods_ = 0;
  bool focused_ = false;
  tess::comctl::detail::control_font font_;
};

hot_key::handler hot_key::handler_for(UINT msg) {
  switch (msg) {
    case WM_PAINT:
      return &hot_key::on_paint;
    case WM_ERASEBKGND:
      return &hot_key::on_erasebkgnd;
    case WM_SETFONT:
      return &hot_key::on_setfont;
    case WM_GETFONT:
      return &hot_key::on_getfont;
    case WM_SETFOCUS:
      return &hot_key::on_focus;
    case WM_KILLFOCUS:
      return &hot_key::on_killfocus;
    case WM_LBUTTONDOWN:
      return &hot_key::on_lbuttondown;
    case WM_GETDLGCODE:
      return &hot_key::on_getdlgcode;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return &hot_key::on_keydown;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return &hot_key::on_keyup;
    case WM_CHAR:
    case WM_SYSCHAR:
      return &hot_key::on_char;
    case HKM_SETHOTKEY:
      return &hot_key::on_sethotkey;
    case HKM_GETHOTKEY:
      return &hot_key::on_gethotkey;
    case HKM_SETRULES:
      return &hot_key::on_setrules;
    default:
      return nullptr;
  }
}

// An unchanged pair returns early, so the auto-repeat of a held key does not flood the parent. The
// members are set before the send, so a parent that asks HKM_GETHOTKEY in its EN_CHANGE handler
// reads the new value.
void hot_key::set(BYTE vk, BYTE mods, bool notify) {
  if (vk == vk_ && mods == mods_) return;
  vk_ = vk;
  mods_ = mods;
  InvalidateRect(self_, nullptr, TRUE);
  HWND parent = GetParent(self_);
  if (notify && parent != nullptr) {
    const auto id = static_cast<WORD>(GetWindowLongPtrW(self_, GWL_ID));
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(self_));
  }
}

LRESULT hot_key::on_paint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(self_, &ps);
  if (dc == nullptr) return 0;
  const bool dark = tess::window_theme_is_dark(self_);
  RECT rc;
  GetClientRect(self_, &rc);
  fill_rect(dc, rc, dark ? RGB(32, 32, 32) : RGB(255, 255, 255));
  const COLORREF accent = dark ? RGB(0, 95, 184) : RGB(0, 120, 215),
                 edge = dark ? RGB(128, 128, 128) : RGB(122, 122, 122);
  frame_rect(dc, rc, focused_ ? accent : edge);
  HGDIOBJ old = SelectObject(dc, font_.for_window(self_));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, IsWindowEnabled(self_) ? (dark ? RGB(255, 255, 255) : RGB(0, 0, 0)) : RGB(128, 128, 128));
  const std::u16string text = tess::comctl::hot_key_text(MAKEWORD(vk_, mods_));
  RECT r = rc;
  r.left += tess::comctl::detail::scaled(self_, 4);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  EndPaint(self_, &ps);
  return 0;
}

LRESULT hot_key::on_setfont(WPARAM wp, LPARAM lp) {
  font_.set(reinterpret_cast<HFONT>(wp));
  if (LOWORD(lp)) InvalidateRect(self_, nullptr, TRUE);
  return 0;
}

LRESULT hot_key::on_focus(WPARAM, LPARAM) {
  focused_ = GetFocus() == self_;
  InvalidateRect(self_, nullptr, TRUE);
  return 0;
}

LRESULT hot_key::on_killfocus(WPARAM, LPARAM) {
  // Modifiers held without a key when the focus leaves (Shift+Tab) are released elsewhere.
  if (vk_ == 0 && mods_ != 0) set(0, 0, true);
  focused_ = false;
  InvalidateRect(self_, nullptr, TRUE);
  return 0;
}

LRESULT hot_key::on_lbuttondown(WPARAM, LPARAM) {
  SetFocus(self_);
  return 0;
}

// Serves WM_KEYDOWN and WM_SYSKEYDOWN, so a combination such as Alt+F4 is recorded and not carried
// out. Backspace clears when no modifier is held; Ctrl+Backspace is recorded like other keys.
// Pressing a modifier drops the recorded key and starts a new combination.
LRESULT hot_key::on_keydown(WPARAM wp, LPARAM lp) {
  if (tess::comctl::hot_key_leaves_to_dialog(wp)) return DefWindowProcW(self_, WM_KEYDOWN, wp, lp);
  const BYTE mods = modifiers_down();
  if (wp == VK_BACK && mods == 0) {
    set(0, 0, true);
  } else if (is_modifier(wp)) {
    set(0, mods, true);
  } else {
    // Bit 24 of lParam marks extended keys, which tells the arrow keys from those of the number
    // pad. Ctrl+Right gives key 0x27 and modifiers 0x02 | 0x08 = 0x0A, which HKM_GETHOTKEY returns
    // as 0x0A27.
    const bool extended = (lp >> 24) & 1;
    set(static_cast<BYTE>(wp), static_cast<BYTE>(mods | (extended ? HOTKEYF_EXT : 0)), true);
  }
  return 0;
}

// Releasing modifiers before any other key leaves what is still held (nothing: "None").
LRESULT hot_key::on_keyup(WPARAM wp, LPARAM) {
  // With a key recorded this does nothing, so letting go of Ctrl, Shift and A after typing them
  // keeps the combination.
  if (vk_ == 0 && is_modifier(wp)) set(0, modifiers_down(), true);
  return 0;
}

// The low byte is the key and the next byte the modifiers: 0x0341 is Ctrl + Shift + A. A
// combination set by message sends no EN_CHANGE.
LRESULT hot_key::on_sethotkey(WPARAM wp, LPARAM) {
  set(LOBYTE(wp), HIBYTE(LOWORD(wp)), false);
  return 0;
}

LRESULT hot_key_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return tess::comctl::detail::dispatch_to_state<hot_key>(hwnd, msg, wp, lp);
}

}  // namespace

// Modifiers come out in the fixed order Ctrl, Shift, Alt, whatever order they were pressed in.
// HOTKEYF_EXT does not show.
std::u16string tess::comctl::hot_key_text(WORD hot_key) {
  const BYTE vk = LOBYTE(hot_key), mods = HIBYTE(hot_key);
  std::u16string out;
  auto add = [&](std::u16string_view part) {
    if (!out.empty()) out += u" + ";
    out += part;
  };
  if (mods & HOTKEYF_CONTROL) add(u"Ctrl");
  if (mods & HOTKEYF_SHIFT) add(u"Shift");
  if (mods & HOTKEYF_ALT) add(u"Alt");
  if (vk != 0) add(key_name(vk));
  return out.empty() ? u"None" : out;
}

// Tab with Shift or Ctrl still belongs to the dialog, as it moves between fields or pages. Esc is
// left to it only with no modifier held, so Ctrl+Esc would be recorded if it arrived.
bool tess::comctl::hot_key_leaves_to_dialog(WPARAM vk) noexcept {
  const BYTE mods = modifiers_down();
  return (vk == VK_TAB && !(mods & HOTKEYF_ALT)) || (vk == VK_ESCAPE && mods == 0);
}

bool tess::comctl::register_hot_key_class() noexcept {
  return detail::register_control_class(HOTKEY_CLASSW, &hot_key_proc);
}
