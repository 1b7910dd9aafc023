/*
 * Checks how the dialog base turns handler results into dialog procedure return values, when it
 * binds and clears the window handle, and what it leaves behind when creation fails. A small
 * dialog answers messages from a list that the test fills in. The tests call the dialog procedure
 * directly or let creation, destruction and the modal loop drive it. The headless window system is
 * reset before each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dialogs_test.rh"
#include "platform/window/dialogs.hpp"
#include "platform/window/headless.hpp"
#include "vorn/ui/dialogs/dialog.hpp"

namespace {

using vorn::windows::impl::message_record;

struct proc_dialog : vorn::windows::impl::dialog<proc_dialog, IDD_PROC_TEST> {
  struct answer {
    UINT message;
    LRESULT result;
  };
  std::vector<answer> answers;
  HWND seen_at_ncdestroy = nullptr;
  proc_dialog() {
    // Returning false leaves the message unhandled, so the base has to clear hwnd without help
    // from this handler.
    add_message_table({{WM_NCDESTROY, [this](message_record& m) {
                          seen_at_ncdestroy = m.window;
                          return false;
                        }}});
    add_message_table({});
  }
  bool handle_as_told(message_record& m) {
    for (const answer& a : answers)
      if (a.message == m.message) {
        m.result = a.result;
        return true;
      }
    return false;
  }
};

struct DialogBase : ::testing::Test {
  tess::headless::driven_clock clock;
  void SetUp() override { tess::headless::reset(); }
};

TEST_F(DialogBase, ProcedureReturnRulesFollowTheMessage) {
  struct row {
    UINT message;
    LRESULT handler_result;
    INT_PTR returned;
    LONG_PTR msg_result;  // DWLP_MSGRESULT afterwards (preset 77)
  };
  const row rows[] = {
      {WM_INITDIALOG, FALSE, FALSE, 77}, {WM_INITDIALOG, TRUE, TRUE, 77}, {WM_CTLCOLORDLG, 1234, 1234, 77},
      {WM_GETMINMAXINFO, 0, TRUE, 0},    {WM_COMMAND, 5, TRUE, 5},
  };
  proc_dialog d;
  d.add_message_table({});
  for (const row& r : rows) {
    // The answer is in place before create_modeless(), because creating a dialog already sends
    // WM_INITDIALOG to the handler.
    d.answers = {{r.message, r.handler_result}};
    d.destroy_message_handler();
    d.add_message_table({{r.message, [&](message_record& m) { return d.handle_as_told(m); }}});
    HWND h = d.create_modeless(nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(d.hwnd, h);
    // Preset after creation, so that messages handled while the window is made cannot disturb it.
    // WM_COMMAND answered with 5 then returns TRUE and stores 5 here, while WM_CTLCOLORDLG returns
    // its 1234 directly and leaves the 77.
    SetWindowLongPtrW(h, DWLP_MSGRESULT, 77);
    EXPECT_EQ(proc_dialog::dialog_procedure(h, r.message, 0, 0), r.returned) << r.message;
    EXPECT_EQ(GetWindowLongPtrW(h, DWLP_MSGRESULT), r.msg_result) << r.message;
    // Unhandled messages go to the default processing.
    EXPECT_EQ(proc_dialog::dialog_procedure(h, WM_USER + 5, 0, 0), FALSE);
    DestroyWindow(h);
    EXPECT_EQ(d.hwnd, nullptr);
  }
}

TEST_F(DialogBase, WindowHandleIsClearedAtNcDestroyEvenWhenUnhandled) {
  proc_dialog d;
  HWND h = d.create_modeless(nullptr);
  ASSERT_NE(h, nullptr);
  DestroyWindow(h);
  EXPECT_EQ(d.seen_at_ncdestroy, h);
  EXPECT_EQ(d.hwnd, nullptr);
  // A message for a window without the binding is not handled.
  EXPECT_EQ(proc_dialog::dialog_procedure(nullptr, WM_COMMAND, 0, 0), FALSE);
}

TEST_F(DialogBase, FailedCreationLeavesNoStaleObjectForTheNextDialog) {
  struct missing : vorn::windows::impl::dialog<missing, 9999> {};
  // Both ways of creating this dialog fail, and each must withdraw the pending object so that a
  // later window is not bound to it.
  missing m;
  EXPECT_EQ(m.create_modeless(nullptr), nullptr);
  EXPECT_FALSE(missing::creation_pending());
  EXPECT_EQ(m.run_modal(nullptr), -1);
  EXPECT_FALSE(missing::creation_pending());
}

TEST_F(DialogBase, ModalDialogReturnsItsEndCode) {
  proc_dialog d;
  d.add_message_table({{WM_INITDIALOG, [&](message_record& m) {
                          // Ending the dialog during initialisation makes run_modal() return 42
                          // without any input.
                          EndDialog(m.window, 42);
                          m.result = FALSE;
                          return true;
                        }}});
  EXPECT_EQ(d.run_modal(nullptr), 42);
  EXPECT_EQ(d.hwnd, nullptr);
}

}  // namespace
