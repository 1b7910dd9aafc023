/*
 * Creates a dialog from a resource template holding the standard controls and tests them together:
 * keyboard navigation, mnemonics, the default and cancel buttons, a dropped combo box, the size
 * grip and its appearance. dialog_proc fills the controls while the dialog is being created and
 * records later commands in the dialog_log that `current` points to. Tests call open first, then
 * press, which injects a key and pumps the queue through IsDialogMessageW as a modeless dialog's
 * owner would. Snapshot checks compare single pixels at two scales in light and dark.
 */
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "controls_fixture.hpp"
#include "controls_test.rh"
#include "platform/controls/button.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/edit.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/scrollbar.hpp"

using namespace controls_test;

namespace {

// State shared between a test and dialog_proc. With `dark` set the procedure paints the background
// with `dark_face`; otherwise the default erasing applies.
struct dialog_log {
  std::vector<notification> commands;
  bool dark = false;
  HBRUSH dark_face = nullptr;
};
// Lets the free window procedure reach the running test's log. It is null outside a test, so the
// procedure checks it before use.
dialog_log* current = nullptr;

INT_PTR dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      for (const char16_t* port : {u"ttyS0", u"ttyUSB0", u"ttyACM0", u"ttyS1"})
        SendDlgItemMessageW(dlg, IDC_PORT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(port));
      // Index 1 is ttyUSB0 in the order added. The creation test reads it back, and the dropped
      // combo test counts its steps from here.
      SendDlgItemMessageW(dlg, IDC_PORT, CB_SETCURSEL, 1, 0);
      for (const char16_t* speed : {u"9600", u"19200", u"115200"})
        SendDlgItemMessageW(dlg, IDC_SPEED, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(speed));
      SetDlgItemTextW(dlg, IDC_SPEED, u"115200");
      // Twelve entries, "Device A" to "Device L". Index 2, selected below, is the row whose colour
      // the snapshot test samples.
      for (int i = 0; i < 12; ++i) {
        std::u16string item = u"Device " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        SendDlgItemMessageW(dlg, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
      }
      SendDlgItemMessageW(dlg, IDC_LIST, LB_SETCURSEL, 2, 0);
      SetDlgItemTextW(dlg, IDC_NAME, u"Bench supply");
      SetDlgItemTextW(dlg, IDC_NOTES,
                      u"Line one\r\nLine two\r\nLine three\r\nLine four\r\nLine five\r\nLine six");
      CheckDlgButton(dlg, IDC_CHECK, BST_CHECKED);
      CheckDlgButton(dlg, IDC_TRI, BST_INDETERMINATE);
      CheckRadioButton(dlg, IDC_ONE, IDC_THREE, IDC_TWO);
      SendDlgItemMessageW(dlg, IDOK, BCM_SETSHIELD, 0, TRUE);
      // TRUE lets the dialog manager place the initial focus, which the creation test expects on
      // IDC_NAME.
      return TRUE;
    }
    case WM_ERASEBKGND:
      if (current && current->dark) {
        RECT rc;
        GetClientRect(dlg, &rc);
        FillRect(reinterpret_cast<HDC>(wp), &rc, current->dark_face);
        // A dialog procedure's return value tells just whether it handled the message. The
        // message's own result, here 1 for "background erased", has to be stored in
        // DWLP_MSGRESULT.
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1);
        return TRUE;
      }
      return FALSE;
    case WM_COMMAND:
      // OK and Cancel are recorded like other commands and nothing closes the dialog, so one test
      // can press Enter and then Esc on the same window.
      if (current) current->commands.push_back(notification{LOWORD(wp), HIWORD(wp)});
      return TRUE;
    default:
      return FALSE;
  }
}

class dialog_test : public fixture {
 protected:
  void SetUp() override {
    // The base comes first because it resets the headless state; the brush is created after that.
    fixture::SetUp();
    current = &log_;
    log_.dark_face = CreateSolidBrush(RGB(0x20, 0x20, 0x20));
  }
  void TearDown() override {
    // The dialog is destroyed while the log and brush still exist, since its procedure uses both.
    // The base resets the headless state last.
    if (dlg && IsWindow(dlg)) DestroyWindow(dlg);
    current = nullptr;
    DeleteObject(log_.dark_face);
    fixture::TearDown();
  }
  HWND open() {
    // WM_INITDIALOG is handled inside this call, so the controls are already filled when it
    // returns. A null result is passed on for the test to assert.
    dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_ALL), nullptr, dialog_proc, 0);
    if (dlg) {
      ShowWindow(dlg, SW_SHOW);
      SetActiveWindow(dlg);
      tess::headless::run_until_idle();
    }
    return dlg;
  }
  // Keys through the dialog's message loop (IsDialogMessageW).
  void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      // When this returns true the message has already been handled as dialog input; dispatching
      // it as well would process the key twice.
      if (!IsDialogMessageW(dlg, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    }
    tess::headless::run_until_idle();
  }
  void press(int vk, std::vector<int> mods = {}) {
    tess::headless::key_press(vk, std::move(mods));
    // Pumping here, before the loop runs until idle, is what sends Tab, Enter, Esc and mnemonics
    // through the dialog's key handling.
    pump();
  }
  // In a combo box with an edit field the focus sits on the inner edit, so tests of IDC_SPEED
  // compare the focused window's parent instead.
  int focus_id() { return GetDlgCtrlID(GetFocus()); }

  dialog_log log_;
  HWND dlg = nullptr;
};

}  // namespace

TEST_F(dialog_test, template_with_every_control_creates) {
  ASSERT_NE(open(), nullptr);
  for (int id : {IDC_NAME_LABEL, IDC_NAME, IDC_PORT, IDC_SPEED, IDC_CHECK, IDC_TRI, IDC_GROUP, IDC_ONE,
                 IDC_TWO, IDC_THREE, IDC_LIST, IDC_NOTES, IDC_FRAME, IDC_APPLY, IDOK, IDCANCEL, IDC_GRIP})
    EXPECT_NE(GetDlgItem(dlg, id), nullptr) << id;
  EXPECT_EQ(focus_id(), IDC_NAME);
  EXPECT_EQ(text_of(GetDlgItem(dlg, IDC_PORT)), u"ttyUSB0");
  EXPECT_EQ(text_of(GetDlgItem(dlg, IDC_SPEED)), u"115200");
  // The combo box keeps its field height; the template height is the dropped list's.
  RECT combo;
  GetWindowRect(GetDlgItem(dlg, IDC_PORT), &combo);
  // The limit of 40 pixels separates a field about one text line high from one that wrongly took
  // the height of its list.
  EXPECT_LT(combo.bottom - combo.top, 40);
}

TEST_F(dialog_test, keyboard_navigates_the_dialog) {
  ASSERT_NE(open(), nullptr);
  press(VK_TAB);
  EXPECT_EQ(focus_id(), IDC_PORT);
  press(VK_TAB);
  EXPECT_EQ(GetParent(GetFocus()), GetDlgItem(dlg, IDC_SPEED));  // the combo box's edit
  press(VK_TAB);
  EXPECT_EQ(focus_id(), IDC_CHECK);
  press(VK_TAB, {VK_SHIFT});
  EXPECT_EQ(GetParent(GetFocus()), GetDlgItem(dlg, IDC_SPEED));
  // Space toggles the focused check box.
  press(VK_TAB);
  press(VK_SPACE);
  EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_CHECK), BST_UNCHECKED);
  // Tab reaches the checked radio button of the group; arrows move and check within it.
  press(VK_TAB);
  // The second Tab enters the radio group at its checked button, IDC_TWO, not at its first one.
  press(VK_TAB);
  EXPECT_EQ(focus_id(), IDC_TWO);
  press(VK_DOWN);
  EXPECT_EQ(focus_id(), IDC_THREE);
  EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_THREE), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_TWO), BST_UNCHECKED);
  // The first Up goes from three back to two and the second on to one; each arrow checks the
  // button it reaches.
  press(VK_UP);
  press(VK_UP);
  EXPECT_EQ(focus_id(), IDC_ONE);
  EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_ONE), BST_CHECKED);
  // A label's mnemonic focuses the control after it; a button's clicks it.
  press('P', {VK_MENU});
  EXPECT_EQ(focus_id(), IDC_PORT);
  // Earlier keys also produced commands, so the log is emptied before the mnemonic of a button is
  // tried.
  log_.commands.clear();
  press('E', {VK_MENU});
  EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_CHECK), BST_CHECKED);
  press('A', {VK_MENU});
  EXPECT_NE(std::find(log_.commands.begin(), log_.commands.end(), notification{IDC_APPLY, BN_CLICKED}),
            log_.commands.end());
  // Enter in the multi-line edit (ES_WANTRETURN) is a new line, not the default button.
  SetFocus(GetDlgItem(dlg, IDC_NOTES));
  // The caret goes to the start so that the new line appears in front of the text. "\r\n" and
  // "Line one" are 2 + 8 = 10 units, the length compared below.
  SendDlgItemMessageW(dlg, IDC_NOTES, EM_SETSEL, 0, 0);
  log_.commands.clear();
  press(VK_RETURN);
  EXPECT_EQ(std::count(log_.commands.begin(), log_.commands.end(), notification{IDOK, BN_CLICKED}), 0);
  EXPECT_EQ(text_of(GetDlgItem(dlg, IDC_NOTES)).substr(0, 10), u"\r\nLine one");
  // Enter elsewhere is the default button; Esc is Cancel.
  SetFocus(GetDlgItem(dlg, IDC_NAME));
  press(VK_RETURN);
  // The log still covers the Enter pressed in the multi-line edit, so exactly one IDOK proves that
  // this second Enter alone reached the default button.
  EXPECT_EQ(std::count(log_.commands.begin(), log_.commands.end(), notification{IDOK, BN_CLICKED}), 1);
  press(VK_ESCAPE);
  EXPECT_EQ(std::count(log_.commands.begin(), log_.commands.end(), notification{IDCANCEL, BN_CLICKED}), 1);
}

TEST_F(dialog_test, dropped_combo_takes_enter_and_escape) {
  ASSERT_NE(open(), nullptr);
  HWND port = GetDlgItem(dlg, IDC_PORT);
  SetFocus(port);
  press(VK_F4);
  EXPECT_TRUE(SendMessageW(port, CB_GETDROPPEDSTATE, 0, 0));
  // Moves the highlight from 1 to 2, but the Escape that follows must take it back. The later Down
  // then reaches 2 again; had the first move stayed, the final selection would be 3.
  press(VK_DOWN);
  log_.commands.clear();
  press(VK_ESCAPE);
  EXPECT_FALSE(SendMessageW(port, CB_GETDROPPEDSTATE, 0, 0));
  // Escape closed the list and must not also count as Cancel. The log is not cleared again, so the
  // check for IDOK below covers the second Enter in the same way.
  EXPECT_EQ(std::count(log_.commands.begin(), log_.commands.end(), notification{IDCANCEL, BN_CLICKED}), 0);
  press(VK_DOWN, {VK_MENU});
  EXPECT_TRUE(SendMessageW(port, CB_GETDROPPEDSTATE, 0, 0));
  press(VK_DOWN);
  press(VK_RETURN);
  EXPECT_FALSE(SendMessageW(port, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(std::count(log_.commands.begin(), log_.commands.end(), notification{IDOK, BN_CLICKED}), 0);
  EXPECT_EQ(SendMessageW(port, CB_GETCURSEL, 0, 0), 2);
}

TEST_F(dialog_test, size_grip_sizes_the_dialog) {
  ASSERT_NE(open(), nullptr);
  HWND grip = GetDlgItem(dlg, IDC_GRIP);
  RECT before, gr;
  GetWindowRect(dlg, &before);
  GetWindowRect(grip, &gr);
  // Two pixels in from the lower right corner, a spot on the grip where the hit test must report
  // the sizing corner.
  POINT p{gr.right - 2, gr.bottom - 2};
  EXPECT_EQ(SendMessageW(grip, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTBOTTOMRIGHT);
  tess::headless::mouse_down(tess::headless::button::left, p);
  tess::headless::mouse_move(POINT{p.x + 40, p.y + 30});
  tess::headless::mouse_up(tess::headless::button::left, POINT{p.x + 40, p.y + 30});
  tess::headless::run_until_idle();
  RECT after;
  GetWindowRect(dlg, &after);
  // The corner follows the pointer one to one, so a drag by (40, 30) adds 40 to the width and 30
  // to the height.
  EXPECT_EQ(after.right - after.left, before.right - before.left + 40);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + 30);
}

TEST_F(dialog_test, snapshots_light_and_dark_at_100_and_150_percent) {
  const std::filesystem::path out = TESS_TEST_OUTPUT_DIR;
  for (UINT dpi : {96u, 144u}) {
    for (bool dark : {false, true}) {
      // The scale and the dark flag are set before the dialog exists, so its creation and first
      // painting already use them.
      tess::headless::set_monitor_dpi(0, dpi);
      log_.dark = dark;
      ASSERT_NE(open(), nullptr);
      tess::set_window_dark(dlg, dark);
      SetFocus(GetDlgItem(dlg, IDC_NAME));
      SendDlgItemMessageW(dlg, IDC_NAME, EM_SETSEL, 0, 5);
      // Switching the theme affects the frame and children too, so the whole tree is invalidated
      // and painted at once before the picture is taken.
      RedrawWindow(dlg, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
      tess::headless::run_until_idle();
      // The file name carries the scale in percent: 144 * 100 / 96 = 150.
      std::string name = std::string("controls_dialog_") + (dark ? "dark" : "light") + "_" +
                         std::to_string(dpi * 100 / 96) + ".png";
      EXPECT_TRUE(tess::headless::save_png(dlg, (out / name).string())) << name;
      // Spot checks: the dialog face, the selected list item and the checked radio button's dot.
      cairo_surface_t* shot = tess::headless::snapshot(dlg);
      ASSERT_NE(shot, nullptr);
      RECT wr;
      GetWindowRect(dlg, &wr);
      // Reads a pixel given in a control's client coordinates: to the screen first, then relative
      // to the dialog's window, which is the snapshot's origin.
      auto pixel = [&](HWND control, int x, int y) {
        POINT p{x, y};
        ClientToScreen(control, &p);
        cairo_surface_flush(shot);
        auto* row =
            cairo_image_surface_get_data(shot) + (p.y - wr.top) * cairo_image_surface_get_stride(shot);
        std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[p.x - wr.left];
        return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
      };
      HWND list = GetDlgItem(dlg, IDC_LIST);
      RECT item;
      SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
      // Sampled near the right edge, past the short item text, so the colour is the selection's
      // fill and not a letter's.
      EXPECT_EQ(pixel(list, item.right - 3, (item.top + item.bottom) / 2),
                dark ? RGB(0x00, 0x5A, 0x9E) : RGB(0x00, 0x78, 0xD7));
      EXPECT_EQ(pixel(dlg, 3, 3), dark ? RGB(0x20, 0x20, 0x20) : RGB(0xF0, 0xF0, 0xF0));
      HWND odd = GetDlgItem(dlg, IDC_TWO);
      RECT rc;
      GetClientRect(odd, &rc);
      // The radio mark is 13 pixels at 96 DPI, scaled with rounding: at 144 DPI (1872 + 48) / 96 =
      // 20. Half of it is the mark's centre, which holds the dot in the checked button and plain
      // fill in the unchecked one.
      int glyph = static_cast<int>((13 * dpi + 48) / 96);
      EXPECT_EQ(pixel(odd, glyph / 2, rc.bottom / 2), dark ? RGB(0xFF, 0xFF, 0xFF) : RGB(0x33, 0x33, 0x33));
      EXPECT_EQ(pixel(GetDlgItem(dlg, IDC_ONE), glyph / 2, rc.bottom / 2),
                dark ? RGB(0x19, 0x19, 0x19) : RGB(0xFF, 0xFF, 0xFF));
      cairo_surface_destroy(shot);
      DestroyWindow(dlg);
      // Cleared so that TearDown does not act on the destroyed handle if a later open fails.
      dlg = nullptr;
    }
  }
}
