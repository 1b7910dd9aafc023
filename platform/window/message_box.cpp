#include "platform/window/message_box.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/window/detail/dialog_manager.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/windows.hpp"

using namespace tess::winsys::detail;

namespace {

constexpr DWORD ss_noprefix = 0x0080;
constexpr WORD static_ordinal = 0x82;
constexpr WORD button_ordinal = 0x80;
constexpr int text_id = 0xFFFF;

struct button_def {
  int id;
  const char16_t* label;
};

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

struct box_state {
  bool has_cancel;
  bool lone_ok;
};

INT_PTR box_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(dlg, DWLP_USER, lp);
    return TRUE;
  }
  if (msg == WM_COMMAND) {
    auto* st = reinterpret_cast<const box_state*>(GetWindowLongPtrW(dlg, DWLP_USER));
    int id = LOWORD(wp);
    if (id == IDCANCEL && st && !st->has_cancel) {
      if (!st->lone_ok) return TRUE;  // Esc or closing does nothing without a Cancel button
      id = IDOK;
    }
    if (id == text_id) return TRUE;
    EndDialog(dlg, id);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) noexcept {
  auto buttons = buttons_for(type);
  box_state st{std::any_of(buttons.begin(), buttons.end(), [](auto& b) { return b.id == IDCANCEL; }),
               (type & MB_TYPEMASK) == MB_OK};
  std::u16string body = text ? text : u"";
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
  std::size_t def = std::min<std::size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
  short x = static_cast<short>(cx - gap - buttons_cx);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    dialog_item b;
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
  if (owner != nullptr) owner = GetAncestor(owner, GA_ROOT);
  HWND dlg = create_dialog(nullptr, t, owner, box_proc, reinterpret_cast<LPARAM>(&st), true);
  if (dlg == nullptr) return 0;
  SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(buttons[def].id), 0);
  if (HWND def_button = GetDlgItem(dlg, buttons[def].id))
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(def_button), TRUE);
  INT_PTR r = run_modal(dlg, owner);
  return r < 0 ? 0 : static_cast<int>(r);
}

BOOL MessageBeep(UINT) noexcept { return TRUE; }
