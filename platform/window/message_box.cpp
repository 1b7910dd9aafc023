/*
 * Builds the message box as an in-memory dialog template, runs it modally and returns the id of
 * the chosen button. MessageBoxW first estimates a size in dialog units from the character count,
 * creates the dialog, then has fit_to_text measure the real text in pixels and place everything
 * again. box_proc reaches the caller's text and buttons through a box_state stored in the dialog,
 * and repeats the fitting when the DPI changes. The icon, if there is one, comes from a maker
 * installed separately, and it must be in its control before the fitting because its size moves
 * the text.
 */
#include "platform/window/message_box.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/gdi/text.hpp"
#include "platform/window/detail/dialog_manager.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"

using namespace tess::winsys::detail;

namespace {

constexpr DWORD ss_icon = 0x0003;
constexpr DWORD ss_noprefix = 0x0080;
constexpr UINT stm_seticon = 0x0170;
constexpr WORD static_ordinal = 0x82;
constexpr WORD button_ordinal = 0x80;
// Both ids fit in 16 bits because box_proc compares against LOWORD(wp), which yields 0 to 65535;
// an id of -1 would never match.
constexpr int text_id = 0xFFFF;
constexpr int icon_id = 0xFFFE;

// Atomic because the maker may be installed on one thread while another opens a box. Null means
// boxes have no icon.
std::atomic<tess::winsys::message_box_icon_maker> icon_maker{nullptr};

// The id serves both as the control id and as the value MessageBoxW returns.
struct button_def {
  int id;
  const char16_t* label;
};

// The order is the left-to-right order on screen and the order the MB_DEFMASK index counts in. No
// case returns an empty list, which the size() - 1 in MessageBoxW relies on.
std::vector<button_def> buttons_for(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
    case MB_YESNOCANCEL:
      return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO:
      return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
    case MB_RETRYCANCEL:
      return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
    case MB_CANCELTRYCONTINUE:
      return {{IDCANCEL, u"Cancel"}, {IDTRYAGAIN, u"&Try Again"}, {IDCONTINUE, u"&Continue"}};
    default:
      return {{IDOK, u"OK"}};
  }
}

// Lives on the stack of MessageBoxW and only borrows the text and buttons, so those locals must
// stay in place until run_modal returns.
struct box_state {
  bool has_cancel;
  bool lone_ok;
  const std::u16string* body = nullptr;
  const std::vector<button_def>* buttons = nullptr;
  UINT dpi = 0;  // laid out for
};

void fit_to_text(HWND dlg, const std::u16string& body, const std::vector<button_def>& buttons);

INT_PTR box_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(dlg, DWLP_USER, lp);
    reinterpret_cast<box_state*>(lp)->dpi = GetDpiForWindow(dlg);
    return TRUE;
  }
  if (msg == WM_DPICHANGED) {
    // Laid out again in the new font: the text may wrap as wide as it would have at this DPI.
    auto* st = reinterpret_cast<box_state*>(GetWindowLongPtrW(dlg, DWLP_USER));
    HWND label = GetDlgItem(dlg, text_id);
    const UINT dpi = LOWORD(wp);
    // The state pointer is null until WM_INITDIALOG has stored it, and a zero DPI would break the
    // division below.
    if (st == nullptr || st->body == nullptr || label == nullptr || st->dpi == 0 || dpi == 0) return FALSE;
    RECT r{};
    GetWindowRect(label, &r);
    // fit_to_text takes the label's current width as its wrapping limit, so only the width is
    // scaled here: 300 pixels at 96 DPI become 450 at 144. The height is worked out afresh from
    // the text.
    SetWindowPos(label, nullptr, 0, 0, (r.right - r.left) * int(dpi) / int(st->dpi), r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Recorded so that the next change scales from this DPI and not from the first one.
    st->dpi = dpi;
    fit_to_text(dlg, *st->body, *st->buttons);
    return TRUE;
  }
  if (msg == WM_COMMAND) {
    auto* st = reinterpret_cast<const box_state*>(GetWindowLongPtrW(dlg, DWLP_USER));
    int id = LOWORD(wp);
    if (id == IDCANCEL && st && !st->has_cancel) {
      if (!st->lone_ok) return TRUE;  // Esc or closing does nothing without a Cancel button
      // An MB_OK box has no Cancel button, so Esc or closing counts as pressing OK.
      id = IDOK;
    }
    // A command from the text label must not end the dialog with the label's id as its result.
    if (id == text_id) return TRUE;
    EndDialog(dlg, id);
    return TRUE;
  }
  return FALSE;
}

// Sizes the box to its text in pixels: the text wraps at its width (narrower when its longest
// line is shorter), sits beside the icon and above the buttons, and the box keeps its middle.
void fit_to_text(HWND dlg, const std::u16string& body, const std::vector<button_def>& buttons) {
  HWND label = GetDlgItem(dlg, text_id);
  if (label == nullptr) return;
  // One rectangle carries two sizes through the conversion: left and top are the margins, right
  // and bottom the button. With dialog base units of 8 by 16 pixels it becomes 14, 14, 100, 28.
  RECT unit{7, 7, 50, 14};  // the margin and a button, in dialog units
  MapDialogRect(dlg, &unit);
  const int gap_x = unit.left, gap_y = unit.top, button_cx = unit.right, button_cy = unit.bottom;
  RECT label_box{};
  GetWindowRect(label, &label_box);
  const int most = label_box.right - label_box.left;
  RECT single{0, 0, most, 0}, wrapped{0, 0, 0, 0};
  HDC dc = GetDC(label);
  // Measuring needs the label's own font; another font would give a size that does not match what
  // the label draws.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
  const UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
  DrawTextW(dc, body.c_str(), int(body.size()), &single, format);
  // The first pass does not wrap, so it yields the longest line. With a limit of 480, a 200-pixel
  // line gives 200 and a 900-pixel line gives 480; empty text still gets 1.
  const int text_cx = std::clamp<int>(single.right, 1, most);
  wrapped.right = text_cx;
  // The second pass wraps at that width to find the height.
  DrawTextW(dc, body.c_str(), int(body.size()), &wrapped, format | DT_WORDBREAK);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  const int text_cy = std::max<int>(wrapped.bottom, 1);

  HWND icon = GetDlgItem(dlg, icon_id);
  RECT icon_box{};
  if (icon != nullptr) GetWindowRect(icon, &icon_box);
  const int icon_cx = icon ? icon_box.right - icon_box.left : 0,
            icon_cy = icon ? icon_box.bottom - icon_box.top : 0;
  const int text_x = icon ? 2 * gap_x + icon_cx : gap_x;
  const int content_cy = std::max(text_cy, icon_cy);
  // There is one gap fewer than there are buttons: three of 100 with gaps of 14 take 3 * 114 - 14
  // = 328.
  const int buttons_cx = int(buttons.size()) * (button_cx + gap_x) - gap_x;
  const int client_cx = std::max(text_x + text_cx + gap_x, buttons_cx + 2 * gap_x);
  const int client_cy = gap_y + content_cy + gap_y + button_cy + gap_y;
  const UINT move = SWP_NOZORDER | SWP_NOACTIVATE;
  if (icon != nullptr) SetWindowPos(icon, nullptr, gap_x, gap_y, icon_cx, icon_cy, move);
  // The shorter of text and icon leaves room: 16-pixel text beside a 32-pixel icon starts 8 pixels
  // lower.
  SetWindowPos(label, nullptr, text_x, gap_y + (content_cy - text_cy) / 2, text_cx, text_cy, move);
  int x = client_cx - gap_x - buttons_cx;
  for (const auto& b : buttons) {
    SetWindowPos(GetDlgItem(dlg, b.id), nullptr, x, client_cy - gap_y - button_cy, button_cx, button_cy,
                 move);
    x += button_cx + gap_x;
  }
  RECT window{}, client{};
  GetWindowRect(dlg, &window);
  GetClientRect(dlg, &client);
  // The frame and caption are the window size less the client size; adding them turns the wanted
  // client size into a window size.
  const int cx = client_cx + (window.right - window.left) - client.right;
  const int cy = client_cy + (window.bottom - window.top) - client.bottom;
  // Half the difference shifts the corner so the middle stays put: shrinking from 400 to 300 moves
  // the left edge 50 to the right, and growing moves it left.
  SetWindowPos(dlg, nullptr, window.left + (window.right - window.left - cx) / 2,
               window.top + (window.bottom - window.top - cy) / 2, cx, cy, move);
}

}  // namespace

void tess::winsys::set_message_box_icon_maker(message_box_icon_maker maker) noexcept {
  icon_maker.store(maker);
}

// Returns 0 when the dialog cannot be created or the modal loop reports a negative result.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) noexcept {
  auto buttons = buttons_for(type);
  box_state st{std::any_of(buttons.begin(), buttons.end(), [](auto& b) { return b.id == IDCANCEL; }),
               (type & MB_TYPEMASK) == MB_OK};
  std::u16string body = text ? text : u"";
  st.body = &body;
  st.buttons = &buttons;
  // The text decides the size: about 4 dialog units per character, 8 per line.
  std::size_t longest = 0, lines = 1, current = 0;
  for (char16_t c : body) {
    if (c == u'\n') {
      ++lines;
      current = 0;
    } else if (c != u'\r') {
      longest = std::max(longest, ++current);
    }
  }
  const short button_cx = 50, button_cy = 14, gap = 7;
  short buttons_cx = static_cast<short>(buttons.size() * (button_cx + gap) - gap);
  // Held between 60 and 320 units: 10 characters give 60, 50 give 200, 100 give 320. This becomes
  // the widest the text may run before fit_to_text wraps it.
  short text_cx = static_cast<short>(std::clamp<std::size_t>(longest * 4, 60, 320));
  short cx = static_cast<short>(std::max<int>(text_cx, buttons_cx) + 2 * gap);
  short text_cy = static_cast<short>(std::min<std::size_t>(lines * 8, 400));
  short cy = static_cast<short>(gap + text_cy + gap + button_cy + gap);

  dialog_template t;
  t.extended = true;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
  t.exstyle = (type & MB_TOPMOST) ? WS_EX_TOPMOST : 0;
  t.cx = cx;
  t.cy = cy;
  t.title = caption ? caption : u"Error";
  t.point_size = 8;
  t.face = u"MS Shell Dlg";
  dialog_item label;
  label.style = WS_CHILD | WS_VISIBLE | ss_noprefix;
  label.x = gap;
  label.y = gap;
  label.cx = text_cx;
  label.cy = text_cy;
  label.id = text_id;
  label.window_class = name_or_ordinal{{}, static_ordinal, true};
  label.title.text = body;
  t.items.push_back(label);
  const auto make_icon = icon_maker.load();
  // Without icon bits, a maker or a resulting icon, no picture item is added and the text starts
  // at the margin.
  HICON icon = (type & MB_ICONMASK) != 0 && make_icon ? make_icon(type & MB_ICONMASK) : nullptr;
  if (icon != nullptr) {
    dialog_item picture;
    picture.style = WS_CHILD | WS_VISIBLE | ss_icon;
    picture.x = gap;
    picture.y = gap;
    picture.id = icon_id;
    picture.window_class = name_or_ordinal{{}, static_ordinal, true};
    t.items.push_back(picture);
  }
  // The default button index sits in bits 8 and up, so 0x100 selects the second button. An index
  // past the end falls back to the last button.
  std::size_t def = std::min<std::size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
  short x = static_cast<short>(cx - gap - buttons_cx);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    dialog_item b;
    // Only the first button starts a group, so the arrow keys treat the row as one set.
    b.style =
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | (i == def ? BS_DEFPUSHBUTTON : 0);
    b.x = static_cast<short>(x + i * (button_cx + gap));
    b.y = static_cast<short>(cy - gap - button_cy);
    b.cx = button_cx;
    b.cy = button_cy;
    b.id = static_cast<DWORD>(buttons[i].id);
    b.window_class = name_or_ordinal{{}, button_ordinal, true};
    b.title.text = buttons[i].label;
    t.items.push_back(b);
  }
  // Controls that are not registered (yet) leave the box usable from the keyboard.
  t.style |= DS_NOFAILCREATE;
  // A child window given as owner is replaced by its top-level window, which is what both creation
  // and the modal loop then use.
  if (owner != nullptr) owner = GetAncestor(owner, GA_ROOT);
  HWND dlg = create_dialog(nullptr, t, owner, box_proc, reinterpret_cast<LPARAM>(&st), true);
  if (dlg == nullptr) return 0;
  if (HWND picture = GetDlgItem(dlg, icon_id))
    SendMessageW(picture, stm_seticon, reinterpret_cast<WPARAM>(icon), 0);
  fit_to_text(dlg, body, buttons);
  SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(buttons[def].id), 0);
  // The focus moves as well as the default id, so Space and Enter agree on the button. TRUE says
  // that wParam is a window handle.
  if (HWND def_button = GetDlgItem(dlg, buttons[def].id))
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(def_button), TRUE);
  INT_PTR r = run_modal(dlg, owner);
  return r < 0 ? 0 : static_cast<int>(r);
}

// Makes no sound and reports success for every type.
BOOL MessageBeep(UINT) noexcept { return TRUE; }
