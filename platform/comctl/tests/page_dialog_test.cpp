// A settings page made of the common controls: a DS_CONTROL child dialog loaded from the .rc
// template inside a host dialog, reached and walked with the keyboard.
#include <vector>

#include "comctl_test.rh"
#include "platform/comctl/hot_key.hpp"
#include "platform/comctl/list_view.hpp"
#include "platform/comctl/tests/comctl_fixture.hpp"
#include "platform/comctl/trackbar.hpp"
#include "platform/comctl/tree_view.hpp"
#include "platform/comctl/up_down.hpp"
#include "platform/window/dialogs.hpp"

namespace {

using comctl_test::Fixture;
namespace headless = tess::headless;

// Returning TRUE for WM_INITDIALOG lets the dialog manager choose the first focus; FALSE leaves
// other messages to default handling.
INT_PTR quiet_proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

class PageDialog : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    // The host comes first because the page is created as its child.
    host_dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_HOST), nullptr, quiet_proc, 0);
    ASSERT_NE(host_dialog, nullptr);
    page = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_PAGE), host_dialog, quiet_proc, 0);
    ASSERT_NE(page, nullptr);
    ShowWindow(page, SW_SHOW);
    ShowWindow(host_dialog, SW_SHOW);
    SetActiveWindow(host_dialog);
    headless::run_until_idle();
  }
  // Pumps the messages itself, because Tab and the arrows move through a dialog only if
  // IsDialogMessageW sees them before dispatch. It gets the host's handle, not the page's, so that
  // one loop serves both. What it does not take is translated and dispatched as usual.
  void press(int vk, std::vector<int> mods = {}) {
    headless::key_press(vk, std::move(mods));
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessageW(host_dialog, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    }
    headless::run_until_idle();
  }
  int focus_id() { return GetDlgCtrlID(GetFocus()); }

  HWND host_dialog = nullptr;
  HWND page = nullptr;
};

TEST_F(PageDialog, EveryClassLoadsFromTheTemplate) {
  struct expected {
    int id;
    const char16_t* cls;
  };
  for (const expected& e : {expected{IDC_TREE, WC_TREEVIEWW}, expected{IDC_NUMBER, u"Edit"},
                            expected{IDC_SPIN, UPDOWN_CLASSW}, expected{IDC_LIST, WC_LISTVIEWW},
                            expected{IDC_KEY, HOTKEY_CLASSW}, expected{IDC_SLIDER, TRACKBAR_CLASSW}}) {
    HWND control = GetDlgItem(page, e.id);
    ASSERT_NE(control, nullptr) << e.id;
    char16_t name[64]{};
    GetClassNameW(control, name, 64);
    EXPECT_EQ(std::u16string(name), e.cls);
  }
  // No message here sets the buddy, so the spin control must have found the number field while the
  // page was loading.
  EXPECT_EQ(reinterpret_cast<HWND>(SendDlgItemMessageW(page, IDC_SPIN, UDM_GETBUDDY, 0, 0)),
            GetDlgItem(page, IDC_NUMBER));
  // This style lets the dialog manager step into the page and its controls; the Tab test relies on
  // it.
  EXPECT_NE(GetWindowLongPtrW(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
}

TEST_F(PageDialog, TabEntersThePageAndWalksItsControls) {
  SetFocus(GetDlgItem(host_dialog, IDC_HOST_BUTTON));
  std::vector<int> order;
  for (int i = 0; i < 6; ++i) {
    press(VK_TAB);
    order.push_back(focus_id());
  }
  // Five controls of the page come first and the sixth Tab returns to the host's button. The spin
  // control is no stop of its own.
  EXPECT_EQ(order, (std::vector<int>{IDC_TREE, IDC_NUMBER, IDC_LIST, IDC_KEY, IDC_SLIDER, IDC_HOST_BUTTON}));

  // The arrows reach the controls through the dialog manager.
  press(VK_TAB);
  ASSERT_EQ(focus_id(), IDC_TREE);
  TVINSERTSTRUCTW in;
  in.hParent = TVI_ROOT;
  in.hInsertAfter = TVI_LAST;
  in.itemex.mask = TVIF_TEXT;
  in.itemex.pszText = const_cast<LPWSTR>(u"First");
  SendDlgItemMessageW(page, IDC_TREE, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in));
  in.itemex.pszText = const_cast<LPWSTR>(u"Second");
  auto second = SendDlgItemMessageW(page, IDC_TREE, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in));
  // TVI_LAST put Second after First, so End must move the caret to it.
  press(VK_END);
  EXPECT_EQ(SendDlgItemMessageW(page, IDC_TREE, TVM_GETNEXTITEM, TVGN_CARET, 0), second);
  press(VK_TAB);
  SendDlgItemMessageW(page, IDC_SPIN, UDM_SETRANGE32, 0, 10);
  // The focus is in the number field, yet Up must move its spin control from 0 to 1.
  press(VK_UP);
  EXPECT_EQ(SendDlgItemMessageW(page, IDC_SPIN, UDM_GETPOS32, 0, 0), 1);
  press(VK_TAB);
  // The second Tab passes the list and reaches the hot key field.
  press(VK_TAB);
  ASSERT_EQ(focus_id(), IDC_KEY);
  // The field must receive the combination itself, with the dialog manager in between.
  press('P', {VK_CONTROL});
  EXPECT_EQ(SendDlgItemMessageW(page, IDC_KEY, HKM_GETHOTKEY, 0, 0), MAKEWORD('P', HOTKEYF_CONTROL));
  press(VK_TAB);
  // The slider starts at 0, so one step to the right gives 1.
  press(VK_RIGHT);
  EXPECT_EQ(SendDlgItemMessageW(page, IDC_SLIDER, TBM_GETPOS, 0, 0), 1);
}

}  // namespace
