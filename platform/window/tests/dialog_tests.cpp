/*
 * Runs the dialog manager, message boxes and accelerators against dialogs built from template
 * resources. Small Button, Edit and Static classes answer what the dialog manager asks, and
 * sample_proc writes what it sees into a dialog_record that the test passes as the init parameter.
 * Modeless tests queue keys and then call pump, which sends them through IsDialogMessageW; modal
 * tests cannot pump, so their input is posted beforehand, from WM_INITDIALOG or from a hook.
 * Checks read the focus, the recorded commands, window styles and fonts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_test.rh"
#include "platform/base/thread.hpp"
#include "platform/gdi/font.hpp"
#include "platform/window/accelerators.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"
#include "platform/window/message_box.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "test_support.hpp"

using namespace window_test;
using strings = std::vector<std::string>;

namespace {

// Minimal stand-ins for the standard controls: what the dialog manager asks of them.
LRESULT button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto style = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
  switch (msg) {
    case WM_GETDLGCODE:
      // The low four bits of the style hold the kind of button. The answer tells the dialog
      // manager which button Enter presses and which ones the arrow keys click.
      switch (style & 0xF) {
        case 0x0:
          return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case 0x1:
          return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case 0x4:
        case 0x9:
          return DLGC_BUTTON | DLGC_RADIOBUTTON;
        default:
          return DLGC_BUTTON;
      }
    case BM_SETSTYLE:
      // Replaces the kind and keeps the other style bits, such as visibility and tab stop. The
      // keyboard test reads the result back from GWL_STYLE.
      SetWindowLongPtrW(h, GWL_STYLE, static_cast<LONG_PTR>((style & ~0xFu) | (wp & 0xF)));
      return 0;
    case BM_CLICK:
      // Reports the click to the parent at once, so a click made by a key ends up in the commands
      // that sample_proc records.
      SendMessageW(GetParent(h), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), BN_CLICKED),
                   reinterpret_cast<LPARAM>(h));
      return 0;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}
// Shared by all edit boxes and not reset by the fixture, so a test sets it to zero before relying
// on it.
int select_all_count = 0;
LRESULT edit_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // DLGC_HASSETSEL makes the dialog manager select the text with EM_SETSEL when Tab brings the
  // focus, and DLGC_WANTCHARS keeps plain characters from being taken as mnemonics.
  if (msg == WM_GETDLGCODE) return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  // The font handle is kept in the window's user data, so that WM_GETFONT can show which font the
  // dialog handed out.
  if (msg == WM_SETFONT) return SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(wp)), 0;
  if (msg == WM_GETFONT) return GetWindowLongPtrW(h, GWLP_USERDATA);
  if (msg == EM_SETSEL) ++select_all_count;
  return DefWindowProcW(h, msg, wp, lp);
}
LRESULT static_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_GETDLGCODE) return DLGC_STATIC;
  return DefWindowProcW(h, msg, wp, lp);
}

void register_controls() {
  // The static initializer runs once per process, so the classes have to outlive the reset()
  // between tests.
  static bool done = [] {
    struct control_class {
      const char16_t* name;
      WNDPROC proc;
    };
    for (auto [name, proc] : {control_class{u"Button", button_proc}, control_class{u"Edit", edit_proc},
                              control_class{u"Static", static_proc}}) {
      WNDCLASSEXW wc{};
      wc.lpfnWndProc = proc;
      wc.lpszClassName = name;
      RegisterClassExW(&wc);
    }
    return true;
  }();
  (void)done;
}

// Handed to the dialog by address, so it must outlive the dialog. A nonzero end_with makes the
// dialog end itself with that value; owner is read only on that path. owner_enabled_in_loop starts
// as true, so a false shows that the handler ran while the owner was disabled.
struct dialog_record {
  strings commands;
  LPARAM init_param = 0;
  HWND owner = nullptr;
  bool owner_enabled_in_loop = true;
  INT_PTR end_with = 0;
};

INT_PTR sample_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG stores the record, so the cases that can come earlier, such as the
  // default one, must not use it.
  auto* rec = reinterpret_cast<dialog_record*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      rec = reinterpret_cast<dialog_record*>(lp);
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      rec->init_param = lp;
      // Posted rather than ended here, so that EndDialog runs from the modal loop, when the owner
      // has already been disabled.
      if (rec->end_with != 0) PostMessageW(dlg, WM_USER + 10, 0, 0);
      return TRUE;
    case WM_COMMAND:
      rec->commands.push_back(std::to_string(LOWORD(wp)));
      return TRUE;
    case WM_APP:
      // The return value of a dialog procedure only says whether the message was handled; the
      // sender's answer goes through DWLP_MSGRESULT. WM_CTLCOLORDLG below is one of the
      // exceptions.
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 42);
      return TRUE;
    case WM_USER + 10:
      rec->owner_enabled_in_loop = IsWindowEnabled(rec->owner) != 0;
      EndDialog(dlg, rec->end_with);
      return TRUE;
    case WM_CTLCOLORDLG:
      return 1234;  // returned as it is
    default:
      return FALSE;
  }
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    register_controls();
  }
  void TearDown() override { reset(); }

  // Runs the thread's messages through the dialog manager, as a modeless dialog's loop does.
  static void pump(HWND dlg) {
    MSG m;
    // Runs until the queue is empty. A message that IsDialogMessageW has handled must not be
    // dispatched as well, or its key would act twice.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessageW(dlg, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    }
  }
  static HWND item(HWND dlg, int id) { return GetDlgItem(dlg, id); }
};

TEST_F(Dialogs, TemplateResourceBuildsTheDialogInDialogUnits) {
  HWND owner = create("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 800, 600});
  dialog_record rec;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_SAMPLE), owner, sample_proc,
                                reinterpret_cast<LPARAM>(&rec));
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(rec.init_param, reinterpret_cast<LPARAM>(&rec));
  WINDOWINFO info;
  GetWindowInfo(dlg, &info);
  // 32770 is the atom of the system dialog class, whose name is "#32770".
  EXPECT_EQ(info.atomWindowType, 32770);
  WCHAR text[32];
  GetWindowTextW(dlg, text, 32);
  EXPECT_EQ(std::u16string(text), u"Sample");
  RECT client;
  GetClientRect(dlg, &client);
  // The width is 200 * 6 / 4 = 300; the height is 100 * 13 / 8 = 162.5, rounded up to 163.
  EXPECT_EQ(client, (RECT{0, 0, 300, 163}));  // 200 x 100 units at 6 x 13 pixels per 4 x 8 units
  RECT edit;
  GetWindowRect(item(dlg, IDC_NAME), &edit);
  // The rectangle is mapped as its two corner points, from the screen to the dialog's client area.
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&edit), 2);
  EXPECT_EQ(edit, (RECT{75, 11, 225, 34}));
  GetClassNameW(item(dlg, IDC_NAME), text, 32);
  EXPECT_EQ(std::u16string(text), u"Edit");
  RECT units{0, 0, 4, 8};
  MapDialogRect(dlg, &units);
  EXPECT_EQ(units, (RECT{0, 0, 6, 13}));
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(6, 13));
  // The first tab stop has the focus; the default push button is the template's.
  EXPECT_EQ(GetFocus(), item(dlg, IDC_NAME));
  EXPECT_EQ(SendMessageW(dlg, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
  EXPECT_FALSE(IsWindowVisible(dlg));  // no WS_VISIBLE in the template
  DestroyWindow(dlg);
}

TEST_F(Dialogs, ACentredDialogOpensInTheMiddleOfItsOwnersMonitorWorkArea) {
  // The second work area starts 40 pixels below the top of its monitor, which sets its middle
  // apart from the monitor's: 532 against 512.
  tess::headless::set_monitors(
      {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3200, 1024}, {1920, 40, 3200, 1024}}});
  struct row {
    bool owned;
    DWORD shown;
    RECT owner;
    RECT work;  // where the dialog's middle goes
  } const rows[] = {
      {true, WS_VISIBLE, {2000, 100, 2400, 400}, {1920, 40, 3200, 1024}},
      {true, WS_VISIBLE, {1300, 900, 1900, 1000}, {0, 0, 1920, 1040}},
      {true, 0, {0, 0, 0, 0}, {0, 0, 1920, 1040}},  // hidden, without a size
      {false, 0, {}, {0, 0, 1920, 1040}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(&r - rows);
    HWND owner = r.owned ? create("owner", WS_OVERLAPPEDWINDOW | r.shown, r.owner) : nullptr;
    dialog_record rec;
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_CENTRED), owner, sample_proc,
                                  reinterpret_cast<LPARAM>(&rec));
    ASSERT_NE(dlg, nullptr);
    RECT at{};
    GetWindowRect(dlg, &at);
    // One pixel of tolerance allows for the halves that integer division drops.
    EXPECT_NEAR((at.left + at.right) / 2, (r.work.left + r.work.right) / 2, 1);
    EXPECT_NEAR((at.top + at.bottom) / 2, (r.work.top + r.work.bottom) / 2, 1);
    DestroyWindow(dlg);
    if (owner != nullptr) DestroyWindow(owner);
  }
}

TEST_F(Dialogs, DialogUnitsFollowTheOwnersDpi) {
  // The DPI is set before the owner is created, so the owner has 144 from the start and the dialog
  // can take it over.
  tess::headless::set_monitor_dpi(0, 144);
  HWND owner = create("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 800, 600});
  dialog_record rec;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_SAMPLE), owner, sample_proc,
                                reinterpret_cast<LPARAM>(&rec));
  ASSERT_NE(dlg, nullptr);
  RECT units{0, 0, 4, 8};
  MapDialogRect(dlg, &units);
  // At 1.5 times the 96 DPI units, 6 by 13 becomes 9 by 19.5, seen here as 20.
  EXPECT_EQ(units, (RECT{0, 0, 9, 20}));
  DestroyWindow(dlg);
}

// The height a font was made with (negative: the character height in pixels).
LONG font_height(HFONT font) {
  LOGFONTW made{};
  return tess::font_logfont(font, made) ? made.lfHeight : 0;
}

TEST_F(Dialogs, ATopLevelDialogIsLaidOutAtTheDpiOfTheMonitorItOpensOn) {
  HWND owner = create("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 800, 600});
  // The monitor's DPI changes without telling the owner (a new monitor set).
  tess::headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 144}});
  // Makes sure that the owner still reports 96, so the 144 found on the dialog can only come from
  // the monitor.
  ASSERT_EQ(GetDpiForWindow(owner), 96u);
  dialog_record rec;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_SAMPLE), owner, sample_proc,
                                reinterpret_cast<LPARAM>(&rec));
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(GetDpiForWindow(dlg), 144u);
  RECT units{0, 0, 4, 8};
  MapDialogRect(dlg, &units);
  EXPECT_EQ(units, (RECT{0, 0, 9, 20}));
  // The controls sit where the dialog units at 144 DPI put them.
  RECT edit{};
  GetWindowRect(item(dlg, IDC_NAME), &edit);
  // 100 units give 225 pixels here, against 150 at 96 DPI.
  EXPECT_EQ(edit.right - edit.left, 100 * 9 / 4);
  DestroyWindow(dlg);
}

TEST_F(Dialogs, ADpiChangeMakesTheTemplateFontAgainForTheDialogAndItsPage) {
  HWND owner = create("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 800, 600});
  dialog_record rec, page_rec;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_SAMPLE), owner, sample_proc,
                                reinterpret_cast<LPARAM>(&rec));
  ASSERT_NE(dlg, nullptr);
  HWND page = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_CHILD_PAGE), dlg, sample_proc,
                                 reinterpret_cast<LPARAM>(&page_rec));
  ASSERT_NE(page, nullptr);
  auto font_of = [](HWND w) { return reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)); };
  ASSERT_EQ(font_height(font_of(item(dlg, IDC_NAME))), -11);  // 8 points at 96 DPI

  // Unlike set_monitors in the test before, this reaches the existing windows: the dialog and the
  // page inside it both report 144 below.
  tess::headless::set_monitor_dpi(0, 144);
  for (HWND d : {dlg, page}) {
    SCOPED_TRACE(d == dlg ? "dialog" : "page");
    ASSERT_EQ(GetDpiForWindow(d), 144u);
    HFONT font = font_of(d);
    ASSERT_NE(font, nullptr);
    // Compares handles, not sizes: the control must have been sent the very font that its dialog
    // now uses.
    EXPECT_EQ(font_of(item(d, IDC_NAME)), font) << "the control kept the old font";
    // 8 points are 8 * 144 / 72 = 16 pixels; at 96 DPI the 10.67 was rounded to 11.
    EXPECT_EQ(font_height(font), -16);  // 8 points at 144 DPI
    RECT units{0, 0, 4, 8};
    MapDialogRect(d, &units);
    EXPECT_EQ(units, (RECT{0, 0, 9, 20}));
  }
  DestroyWindow(dlg);
}

TEST_F(Dialogs, DialogProcedureReturnRules) {
  dialog_record rec;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_SAMPLE), nullptr, sample_proc,
                                reinterpret_cast<LPARAM>(&rec));
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(SendMessageW(dlg, WM_APP, 0, 0), 42);            // through DWLP_MSGRESULT
  EXPECT_EQ(SendMessageW(dlg, WM_CTLCOLORDLG, 0, 0), 1234);  // returned directly
  // sample_proc returns FALSE for this message, so the default handling gives the length of
  // "Sample".
  EXPECT_EQ(SendMessageW(dlg, WM_GETTEXTLENGTH, 0, 0), 6);   // FALSE: default handling
  SendMessageW(dlg, WM_CLOSE, 0, 0);                         // becomes IDCANCEL
  pump(dlg);
  EXPECT_EQ(rec.commands, (strings{"2"}));
  DestroyWindow(dlg);
}

TEST_F(Dialogs, KeyboardNavigation) {
  HWND owner = create("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 800, 600});
  dialog_record rec;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_SAMPLE), owner, sample_proc,
                                reinterpret_cast<LPARAM>(&rec));
  ShowWindow(dlg, SW_SHOW);
  ASSERT_EQ(GetFocus(), item(dlg, IDC_NAME));
  using tess::headless::key_press;
  // Tab goes through the tab stops and wraps; Shift+Tab goes back.
  key_press(VK_TAB);
  pump(dlg);
  EXPECT_EQ(GetFocus(), item(dlg, IDC_ONE));
  key_press(VK_TAB);
  pump(dlg);
  EXPECT_EQ(GetFocus(), item(dlg, IDOK));
  // Two presses go from OK to Cancel and then wrap to the edit box; the two Shift+Tab presses
  // below take the same way back.
  key_press(VK_TAB);
  key_press(VK_TAB);
  pump(dlg);
  EXPECT_EQ(GetFocus(), item(dlg, IDC_NAME));
  select_all_count = 0;
  key_press(VK_TAB, {VK_SHIFT});
  key_press(VK_TAB, {VK_SHIFT});
  pump(dlg);
  EXPECT_EQ(GetFocus(), item(dlg, IDOK));
  // Arrows move within the radio group and click the radio button.
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(dlg, IDC_ONE)), TRUE);
  // Drops what earlier steps recorded, so that the list below holds just the arrow clicks.
  rec.commands.clear();
  key_press(VK_DOWN);
  pump(dlg);
  EXPECT_EQ(GetFocus(), item(dlg, IDC_TWO));
  key_press(VK_UP);
  key_press(VK_UP);
  pump(dlg);
  EXPECT_EQ(GetFocus(), item(dlg, IDC_THREE));  // wrapped within the group
  // Down clicks the second button (1004), the first Up goes back to the first (1003), and the next
  // one wraps to the third (1005).
  EXPECT_EQ(rec.commands, (strings{"1004", "1003", "1005"}));
  // Enter presses the default button, or the focused push button; Esc cancels.
  rec.commands.clear();
  // The focus is on a radio button, so Enter falls to the default button, OK, which records 1.
  // Cancel then gets the focus and records 2 twice, once for Enter and once for Esc.
  key_press(VK_RETURN);
  pump(dlg);
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(dlg, IDCANCEL)), TRUE);
  EXPECT_EQ(GetWindowLongPtrW(item(dlg, IDOK), GWL_STYLE) & 0xF,
            BS_PUSHBUTTON);  // the focus button looks default
  EXPECT_EQ(GetWindowLongPtrW(item(dlg, IDCANCEL), GWL_STYLE) & 0xF, BS_DEFPUSHBUTTON);
  key_press(VK_RETURN);
  key_press(VK_ESCAPE);
  pump(dlg);
  EXPECT_EQ(rec.commands, (strings{"1", "2", "2"}));
  // DM_SETDEFID moves the default.
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(dlg, IDC_NAME)), TRUE);
  SendMessageW(dlg, DM_SETDEFID, IDCANCEL, 0);
  rec.commands.clear();
  // The edit box has the focus and is no push button, so Enter goes to the new default, Cancel.
  key_press(VK_RETURN);
  pump(dlg);
  EXPECT_EQ(rec.commands, (strings{"2"}));
  EXPECT_GT(select_all_count, 0);  // the edit text was selected when it got the focus
  DestroyWindow(dlg);
}

TEST_F(Dialogs, MnemonicsFocusTheLabelledControlOrClick) {
  HWND owner = create("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 800, 600});
  dialog_record rec;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_SAMPLE), owner, sample_proc,
                                reinterpret_cast<LPARAM>(&rec));
  ShowWindow(dlg, SW_SHOW);
  // Starts from OK, so that both mnemonics have to move the focus to pass.
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(dlg, IDOK)), TRUE);
  using tess::headless::key_press;
  key_press('W', {VK_MENU});  // Alt+W: "T&wo"
  pump(dlg);
  EXPECT_EQ(GetFocus(), item(dlg, IDC_TWO));
  EXPECT_EQ(rec.commands, (strings{"1004"}));
  key_press('N', {VK_MENU});  // Alt+N: the label "&Name:" hands the focus to the edit box
  pump(dlg);
  EXPECT_EQ(GetFocus(), item(dlg, IDC_NAME));
  // Plain characters go to an edit box that wants them.
  key_press('R');
  pump(dlg);
  EXPECT_EQ(GetFocus(), item(dlg, IDC_NAME));
  DestroyWindow(dlg);
}

TEST_F(Dialogs, TabEntersAControlParentPage) {
  HWND owner = create("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 800, 600});
  dialog_record rec;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_SAMPLE), owner, sample_proc,
                                reinterpret_cast<LPARAM>(&rec));
  dialog_record page_rec;
  HWND page = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_CHILD_PAGE), dlg, sample_proc,
                                 reinterpret_cast<LPARAM>(&page_rec));
  ASSERT_NE(page, nullptr);
  // Without this style the page counts as a single control and Tab does not look for stops inside
  // it.
  SetWindowLongPtrW(page, GWL_EXSTYLE, GetWindowLongPtrW(page, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
  ShowWindow(page, SW_SHOWNA);
  ShowWindow(dlg, SW_SHOW);
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(dlg, IDCANCEL)), TRUE);
  tess::headless::key_press(VK_TAB);
  pump(dlg);
  // The dialog has an IDC_NAME of its own, so the expected control is looked up through the page.
  EXPECT_EQ(GetFocus(), GetDlgItem(page, IDC_NAME));
  DestroyWindow(dlg);
}

TEST_F(Dialogs, ModalDialogDisablesItsOwnerUntilItEnds) {
  HWND owner = create("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 800, 600});
  dialog_record rec;
  rec.owner = owner;
  rec.end_with = 5;
  INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_SAMPLE), owner, sample_proc,
                                   reinterpret_cast<LPARAM>(&rec));
  EXPECT_EQ(result, 5);
  EXPECT_FALSE(rec.owner_enabled_in_loop);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
  // A template that does not exist gives -1, which sets a failure apart from the value passed to
  // EndDialog.
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(999), owner, sample_proc, 0), -1);
}

TEST_F(Dialogs, ModalLoopEndsOnQuitAndPostsItAgain) {
  HWND owner = create("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 800, 600});
  dialog_record rec;
  // The quit message is waiting before the modal loop starts. end_with stays 0, so the dialog
  // would not end by itself.
  PostQuitMessage(3);
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_SAMPLE), owner, sample_proc,
                            reinterpret_cast<LPARAM>(&rec)),
            -1);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  // The exit code survives, so an outer message loop would end with the same value.
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(Dialogs, AcceleratorsMatchKeysAndModifiersExactly) {
  HWND w = create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 100, 100});
  HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(IDA_KEYS));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 3);
  strings commands;
  set_handler(w, [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    // The high word is 1 when a command comes from an accelerator, which is why each expected
    // entry ends in "/1".
    if (msg == WM_COMMAND) commands.push_back(std::to_string(LOWORD(wp)) + "/" + std::to_string(HIWORD(wp)));
    return false;
  });
  using tess::headless::key_press;
  key_press('N', {VK_CONTROL});
  key_press('N');  // no Ctrl: no match
  key_press(VK_F5);
  key_press(VK_F5, {VK_SHIFT});  // extra Shift: no match
  key_press('A');                // the character "a" after TranslateMessage
  MSG m;
  // The plain A matches nothing as a key press. TranslateMessage turns it into a WM_CHAR, which a
  // later pass of this loop fetches and the table's character entry matches.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (!TranslateAcceleratorW(w, table, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  EXPECT_EQ(commands, (strings{"40001/1", "40002/1", "40003/1"}));
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  // The handle is no longer valid after the first call, so a second one fails.
  EXPECT_FALSE(DestroyAcceleratorTable(table));
  ACCEL made[] = {{FVIRTKEY | FALT, VK_F4, 7}};
  HACCEL own = CreateAcceleratorTableW(made, 1);
  ACCEL back[2];
  EXPECT_EQ(CopyAcceleratorTableW(own, back, 2), 1);
  EXPECT_EQ(back[0].cmd, 7);
  DestroyAcceleratorTable(own);
}

}  // namespace

namespace {

// Keys posted to the message box as soon as it is activated.
std::vector<WPARAM> box_keys;
// A hook procedure takes no parameter of the test's choosing, so the test and box_cbt share these
// variables.
std::u16string box_caption;
bool box_owner_enabled = true;
HWND box_owner = nullptr;
HHOOK box_hook = nullptr;
LRESULT box_cbt(int code, WPARAM wp, LPARAM lp) {
  WCHAR cls[16] = {};
  // The class name is read only for activations, and the check below lets just dialogs through, so
  // activating the owner posts no keys.
  if (code == HCBT_ACTIVATE) GetClassNameW(reinterpret_cast<HWND>(wp), cls, 16);
  if (code == HCBT_ACTIVATE && std::u16string(cls) == u"#32770") {
    auto dlg = reinterpret_cast<HWND>(wp);
    WCHAR text[64];
    GetWindowTextW(dlg, text, 64);
    box_caption = text;
    box_owner_enabled = IsWindowEnabled(box_owner) != 0;
    // The keys are posted, so the message box takes them from its own loop once its activation is
    // over.
    for (WPARAM k : box_keys) PostMessageW(dlg, WM_KEYDOWN, k, 1);
  }
  return CallNextHookEx(box_hook, code, wp, lp);
}

TEST_F(Dialogs, MessageBoxButtonsDefaultsAndEscape) {
  box_owner = create("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 800, 600});
  box_hook = SetWindowsHookExW(WH_CBT, box_cbt, nullptr, GetCurrentThreadId());
  struct row {
    UINT type;
    std::vector<WPARAM> keys;
    int expected;
  };
  // A box with only OK answers Esc with IDOK. A Yes/No box has no cancel button, so in the last
  // row Esc does nothing and the Enter after it picks Yes.
  for (const auto& r : {row{MB_YESNO, {VK_RETURN}, IDYES}, row{MB_YESNO | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
                        row{MB_OKCANCEL, {VK_ESCAPE}, IDCANCEL}, row{MB_OK, {VK_ESCAPE}, IDOK},
                        row{MB_YESNO, {VK_ESCAPE, VK_RETURN}, IDYES}}) {
    box_keys = r.keys;
    // Set back to true for every row, so that a false below comes from this row's activation.
    box_owner_enabled = true;
    EXPECT_EQ(MessageBoxW(box_owner, u"Text\r\nsecond line", nullptr, r.type), r.expected) << r.type;
    // A null caption is shown as "Error".
    EXPECT_EQ(box_caption, u"Error");
    EXPECT_FALSE(box_owner_enabled);
    EXPECT_TRUE(IsWindowEnabled(box_owner));
  }
  // Left installed, the hook would post keys to the dialogs of later tests on this thread.
  UnhookWindowsHookEx(box_hook);
}

}  // namespace

namespace {

TEST_F(Dialogs, TemplateFontGoesToTheDialogAndItsControls) {
  dialog_record rec;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_SAMPLE), nullptr, sample_proc,
                                reinterpret_cast<LPARAM>(&rec));
  ASSERT_NE(dlg, nullptr);
  auto font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW made;
  ASSERT_TRUE(tess::font_logfont(font, made));
  EXPECT_EQ(made.lfHeight, -11);  // 8 points at 96 DPI
  EXPECT_EQ(std::u16string(made.lfFaceName), u"MS Shell Dlg");
  HDC dc = GetDC(dlg);
  EXPECT_EQ(SelectObject(dc, font), nullptr);  // fonts go into the DC's font slot
  EXPECT_EQ(dc->font, font);
  ReleaseDC(dlg, dc);
  DestroyWindow(dlg);
  // The handle is looked up after the dialog is gone and must no longer name an object.
  EXPECT_EQ(tess::find_gdi_object(font), nullptr);  // the dialog deleted its font
}

}  // namespace
