/*
 * Asks where to print and turns the answer into the caller's structure. PrintDlgExW takes its
 * answer either from the test switch or from ask(), which builds the window, disables the owner
 * and runs its own message loop. The window procedure writes into a print_choice on ask()'s stack
 * and sets `done`, which ends that loop. Only then is a printer DC made, and only when the caller
 * asked for one.
 */
#include "platform/shell/print_dialog.hpp"

#include <filesystem>
#include <string>

#include "platform/base/test_switches.hpp"
#include "platform/base/user_folders.hpp"
#include "platform/base/utf.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/edit.hpp"
#include "platform/controls/static_control.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gdi/printing.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"

namespace {

constexpr int id_printer = 100, id_file = 101, id_copies = 102;
constexpr const char16_t* dialog_class = u"TessPrintDialog";

// The answer shared by the loop and the window procedure. `done` ends the loop; `print` stays
// false unless Print was accepted, so every other way out counts as Cancel.
struct print_choice {
  bool done = false;
  bool print = false;
  std::u16string file;
  DWORD copies = 1;
};

// The file the dialog offers first: "print.pdf" in the user's documents folder, else at home.
std::u16string default_file() {
  std::filesystem::path home = tess::home_folder().value_or("/tmp");
  std::filesystem::path folder =
      std::filesystem::is_directory(home / "Documents") ? home / "Documents" : home;
  return tess::utf8_to_utf16((folder / "print.pdf").string());
}

LRESULT dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* choice = reinterpret_cast<print_choice*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // `choice` is null until ask() has stored the pointer, so messages sent while the window is
  // being created go to the default procedure.
  if (msg == WM_COMMAND && choice != nullptr && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    if (LOWORD(wp) == IDOK) {
      char16_t buffer[1024]{};
      GetDlgItemTextW(hwnd, id_file, buffer, 1024);
      choice->file = buffer;
      GetDlgItemTextW(hwnd, id_copies, buffer, 16);
      // Empty text or "0" converts to 0 and is raised to 1; "12" gives 12.
      choice->copies = static_cast<DWORD>(std::max(1, std::atoi(tess::utf16_to_utf8(buffer).c_str())));
      // Only a full path is a place to write to.
      if (!std::filesystem::path(tess::utf16_to_utf8(choice->file)).is_absolute()) {
        // The dialog stays open with the focus on the file name: `done` is not set, so the loop
        // goes on.
        SetFocus(GetDlgItem(hwnd, id_file));
        return 0;
      }
    }
    choice->print = LOWORD(wp) == IDOK;
    choice->done = true;
    return 0;
  }
  if (msg == WM_CLOSE && choice != nullptr) {
    choice->done = true;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND add(HWND dialog, const char16_t* cls, const char16_t* text, DWORD style, RECT r, int id) {
  HWND h = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           nullptr, nullptr);
  // A new control does not take its parent's font by itself, so it is handed over here.
  SendMessageW(h, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), 0);
  return h;
}

// The dialog, shown modally over its owner until Print or Cancel.
print_choice ask(HWND owner) {
  // The window keeps a pointer to this local, so it must be destroyed before the function returns.
  print_choice choice;
  choice.file = default_file();
  WNDCLASSEXW wc;
  wc.lpfnWndProc = dialog_proc;
  wc.lpszClassName = dialog_class;
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  WNDCLASSEXW existing;
  // Registered once per process; a second dialog finds the class and uses it again.
  if (!GetClassInfoExW(nullptr, dialog_class, &existing)) RegisterClassExW(&wc);
  const SIZE size{420, 170};
  const POINT at = tess::centred_dialog_origin(owner, size);
  HWND dialog = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, dialog_class, u"Print",
                                WS_POPUP | WS_CAPTION | WS_SYSMENU, at.x, at.y, size.cx, size.cy, owner,
                                nullptr, nullptr, nullptr);
  if (dialog == nullptr) return choice;
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&choice));
  add(dialog, WC_STATICW, u"&Printer:", 0, {12, 14, 92, 34}, -1);
  HWND printers = add(dialog, WC_COMBOBOXW, u"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_GROUP, {96, 10, 400, 200},
                      id_printer);
  SendMessageW(printers, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Save as PDF"));
  SendMessageW(printers, CB_SETCURSEL, 0, 0);
  add(dialog, WC_STATICW, u"&File name:", 0, {12, 46, 92, 66}, -1);
  add(dialog, WC_EDITW, choice.file.c_str(), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, {96, 42, 400, 64},
      id_file);
  add(dialog, WC_STATICW, u"&Copies:", 0, {12, 78, 92, 98}, -1);
  add(dialog, WC_EDITW, u"1", WS_BORDER | WS_TABSTOP | ES_NUMBER, {96, 74, 156, 96}, id_copies);
  add(dialog, WC_BUTTONW, u"Print", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, {236, 110, 316, 134}, IDOK);
  add(dialog, WC_BUTTONW, u"Cancel", WS_TABSTOP, {320, 110, 400, 134}, IDCANCEL);
  // Remembered so that an owner that was already disabled is not enabled at the end.
  const bool owner_enabled = owner != nullptr && IsWindowEnabled(owner);
  if (owner_enabled) EnableWindow(owner, FALSE);
  ShowWindow(dialog, SW_SHOW);
  SetActiveWindow(dialog);
  SetFocus(GetDlgItem(dialog, id_file));
  MSG m;
  // Ends on an answer, when the window is destroyed from elsewhere, or when GetMessageW reports
  // WM_QUIT or an error; the last three leave `print` false.
  while (!choice.done && IsWindow(dialog) && GetMessageW(&m, nullptr, 0, 0) > 0) {
    // Escape, Tab and Enter are taken before IsDialogMessageW sees them, wherever in the dialog
    // the focus is.
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      choice.done = true;
      break;
    }
    if (m.message == WM_KEYDOWN && m.wParam == VK_TAB) {
      // The high bit of the key state means "held down" and makes the value negative.
      const bool back = GetKeyState(VK_SHIFT) < 0;
      if (HWND next = GetNextDlgTabItem(dialog, GetFocus(), back ? TRUE : FALSE)) {
        SetFocus(next);
        // A field reached with Tab has its text selected, so typing replaces it.
        if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(next, EM_SETSEL, 0, -1);
      }
      continue;
    }
    if (m.message == WM_KEYDOWN && m.wParam == VK_RETURN) {
      // Sent, not posted: the answer is in `choice` on return, or `done` is still false because
      // the path was refused.
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      continue;
    }
    // IsDialogMessageW dispatches what it handles; dispatching again would deliver the message
    // twice.
    if (!IsDialogMessageW(dialog, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // The owner is enabled before the dialog goes, as a disabled window cannot be activated and the
  // activation would pass to another one.
  if (owner_enabled) EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return choice;
}

}  // namespace

HRESULT PrintDlgExW(PRINTDLGEXW* pd) noexcept {
  if (pd == nullptr || pd->lStructSize != sizeof(PRINTDLGEXW)) return E_INVALIDARG;
  print_choice choice;
  try {
    // An empty switch counts as unset. The scripted answer keeps the default of one copy and shows
    // no window.
    if (auto scripted = tess::test_switch("TESS_PRINT_TO"); scripted && !scripted->empty()) {
      choice.print = true;
      choice.file = tess::utf8_to_utf16(*scripted);
    } else {
      choice = ask(pd->hwndOwner);
    }
  } catch (...) {
    // Exceptions end here because the function is noexcept; the caller's structure has not been
    // touched yet.
    return E_OUTOFMEMORY;
  }
  pd->dwResultAction = choice.print ? PD_RESULT_PRINT : PD_RESULT_CANCEL;
  pd->hDC = nullptr;
  // On Cancel nCopies keeps the caller's value and hDC is null.
  if (!choice.print) return S_OK;
  pd->nCopies = choice.copies;
  if (pd->Flags & PD_RETURNDC) {
    tess::printer_page page;
    page.size = tess::locale_paper();
    page.output = tess::utf16_to_utf8(choice.file);
    pd->hDC = tess::create_printer_dc(page);
    if (pd->hDC == nullptr) return E_FAIL;
  }
  return S_OK;
}
