// The default dialog procedure: the dialog procedure first, then one handler per message.
#include <utility>

#include "platform/gdi/dc.hpp"
#include "platform/window/detail/dialog_manager.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"

using namespace tess::winsys::detail;

namespace {

// The dialog message as the handlers get it.
struct dialog_message {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

// Closing is turned into a posted Cancel command, so the dialog procedure decides what happens. A
// disabled Cancel button blocks it; a dialog without one still gets the command, with a null
// control handle.
LRESULT on_close(const dialog_message& m) {
  HWND cancel = GetDlgItem(m.hwnd, IDCANCEL);
  if (cancel == nullptr || IsWindowEnabled(cancel))
    PostMessageW(m.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
  return 0;
}

LRESULT on_nextdlgctl(const dialog_message& m) {
  // With a nonzero low word in lParam, wParam is the control itself. Otherwise it is a direction
  // from the current focus: nonzero for the previous tab stop, 0 for the next.
  HWND target =
      LOWORD(m.lp) ? reinterpret_cast<HWND>(m.wp) : GetNextDlgTabItem(m.hwnd, GetFocus(), m.wp != 0);
  focus_control(m.hwnd, target);
  return 0;
}

LRESULT on_setdefid(const dialog_message& m) {
  // Looked up before def_id is overwritten, so that the old button can lose its default look
  // before the new one gains it.
  HWND old = GetDlgItem(m.hwnd, default_id(m.hwnd));
  {
    auto wt = state().windows.lock();
    if (auto* d = dialog_of(find_window(*wt, m.hwnd))) d->def_id = static_cast<int>(m.wp);
  }
  set_button_default(old, false);
  set_button_default(GetDlgItem(m.hwnd, static_cast<int>(m.wp)), true);
  return TRUE;
}

LRESULT on_getdefid(const dialog_message& m) {
  int id = default_id(m.hwnd);
  // The id is in the low word and DC_HASDEFID in the high word; 0 says that there is no default
  // button.
  return id ? MAKELRESULT(id, DC_HASDEFID) : 0;
}

// The control that had the focus gets it back (the first tab stop when none did).
LRESULT on_setfocus(const dialog_message& m) {
  HWND saved = nullptr;
  {
    auto wt = state().windows.lock();
    if (auto* d = dialog_of(find_window(*wt, m.hwnd))) saved = d->saved_focus;
    // The control may have been destroyed since it was saved; its handle is then dropped and the
    // first tab stop is used.
    if (saved && !find_window(*wt, saved)) saved = nullptr;
  }
  if (saved == nullptr) saved = GetNextDlgTabItem(m.hwnd, nullptr, FALSE);
  if (saved != nullptr) {
    focus_control(m.hwnd, saved);
  } else if (m.msg == WM_ACTIVATE) {
    // Only for activation: on WM_SETFOCUS the dialog already has the focus.
    SetFocus(m.hwnd);
  }
  return 0;
}

LRESULT on_activate(const dialog_message& m) {
  if (LOWORD(m.wp) != WA_INACTIVE) return on_setfocus(m);
  HWND focus = GetFocus();
  auto wt = state().windows.lock();
  // Focus outside the dialog is not recorded, so the control saved earlier stays the one to return
  // to.
  if (auto* d = dialog_of(find_window(*wt, m.hwnd)); d && is_descendant(*wt, m.hwnd, focus))
    d->saved_focus = focus;
  return 0;
}

LRESULT on_setfont(const dialog_message& m) {
  HFONT replaced = nullptr;
  {
    auto wt = state().windows.lock();
    // Setting the same font again changes nothing, ownership included, so a font the dialog owns
    // is not deleted while still in use.
    if (auto* d = dialog_of(find_window(*wt, m.hwnd)); d && d->font != reinterpret_cast<HFONT>(m.wp)) {
      // A font given by the application replaces (and frees) the one made from the template.
      if (d->owns_font) replaced = d->font;
      d->font = reinterpret_cast<HFONT>(m.wp);
      d->owns_font = false;
    }
  }
  // Deleted after the dialog has let go of it, so d->font does not name a deleted font.
  if (replaced != nullptr) DeleteObject(replaced);
  return 0;
}

LRESULT on_getfont(const dialog_message& m) {
  auto wt = state().windows.lock();
  auto* d = dialog_of(find_window(*wt, m.hwnd));
  return d ? reinterpret_cast<LRESULT>(d->font) : 0;
}

LRESULT on_ncdestroy(const dialog_message& m) {
  HFONT owned = nullptr;
  {
    auto wt = state().windows.lock();
    // Only a font the dialog owns is taken out and deleted; one given by the application stays
    // with the application.
    if (auto* d = dialog_of(find_window(*wt, m.hwnd)); d && d->owns_font)
      owned = std::exchange(d->font, nullptr);
  }
  if (owned != nullptr) DeleteObject(owned);
  return DefWindowProcW(m.hwnd, m.msg, m.wp, m.lp);
}

LRESULT on_erasebkgnd(const dialog_message& m) {
  RECT rc;
  GetClientRect(m.hwnd, &rc);
  FillRect(reinterpret_cast<HDC>(m.wp), &rc, GetSysColorBrush(COLOR_3DFACE));
  return 1;
}

using dialog_handler = LRESULT (*)(const dialog_message&);

// The dialog manager's handler of a message; null for those DefWindowProcW handles.
dialog_handler dialog_handler_for(UINT msg) {
  switch (msg) {
    case WM_CLOSE:
      return on_close;
    case WM_NEXTDLGCTL:
      return on_nextdlgctl;
    case DM_SETDEFID:
      return on_setdefid;
    case DM_GETDEFID:
      return on_getdefid;
    case WM_ACTIVATE:
      return on_activate;
    case WM_SETFOCUS:
      return on_setfocus;
    case WM_SETFONT:
      return on_setfont;
    case WM_GETFONT:
      return on_getfont;
    case WM_NCDESTROY:
      return on_ncdestroy;
    case WM_ERASEBKGND:
      return on_erasebkgnd;
    default:
      return nullptr;
  }
}

}  // namespace

LRESULT DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
  if (proc != nullptr) {
    // Cleared before the call, so a result left by an earlier message is not returned for this
    // one.
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
    INT_PTR r = call_out("dialog procedure", [&] { return proc(hwnd, msg, wParam, lParam); });
    // Nonzero means the procedure handled the message. WM_INITDIALOG ends here even with 0, since
    // its return value is an answer of its own.
    if (r != 0 || msg == WM_INITDIALOG) {
      // For these messages the return value is the result; for the others the procedure stores it
      // in DWLP_MSGRESULT.
      if (returns_directly(msg)) return r;
      // The procedure may have destroyed the dialog, and then there is no stored result to read.
      return IsWindow(hwnd) ? GetWindowLongPtrW(hwnd, DWLP_MSGRESULT) : 0;
    }
  }
  dialog_handler h = dialog_handler_for(msg);
  return h != nullptr ? h(dialog_message{hwnd, msg, wParam, lParam})
                      : DefWindowProcW(hwnd, msg, wParam, lParam);
}
