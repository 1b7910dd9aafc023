/*
 * Drives a WC_COMBOBOXEXW control by window messages and headless input, and checks what a parent
 * window sees of it. SetUp builds a host and a fresh control for each test and hooks the messages,
 * so that WM_COMMAND notifications collect in commands. One test inserts items and reads them back
 * through the helpers. The other goes behind the frame to its inner combo box and edit, types a
 * letter and compares the recorded sender and id.
 */
#include "platform/comctl/combo_box_ex.hpp"

#include <string>
#include <vector>

#include "platform/comctl/tests/comctl_fixture.hpp"
#include "platform/controls/combobox.hpp"

namespace {

using comctl_test::Fixture;
namespace headless = tess::headless;

class ComboBoxEx : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    parent = host({0, 0, 300, 200});
    box = CreateWindowExW(0, WC_COMBOBOXEXW, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN, 10, 10,
                          200, 150, parent, reinterpret_cast<HMENU>(1011), nullptr, nullptr);
    // The hook holds this, so it must not be called once the fixture object is gone. The sender is
    // kept with the id because both must name the frame, not the inner combo box.
    comctl_test::control_messages() = [this](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg == WM_COMMAND) commands.push_back({LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp)});
      return 0;
    };
  }
  LRESULT insert(INT_PTR at, const char16_t* text, LPARAM data = 0) {
    // pszText is not const, so the message gets a writable copy that lives until SendMessageW
    // returns.
    std::u16string copy(text);
    COMBOBOXEXITEMW item;
    item.mask = CBEIF_TEXT | CBEIF_LPARAM;
    item.iItem = at;
    item.pszText = copy.data();
    item.lParam = data;
    return SendMessageW(box, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  std::pair<std::u16string, LPARAM> item(INT_PTR at) {
    char16_t buffer[32]{};
    COMBOBOXEXITEMW item;
    item.mask = CBEIF_TEXT | CBEIF_LPARAM;
    item.iItem = at;
    item.pszText = buffer;
    item.cchTextMax = 32;
    // A failed read gives -1 as data, so no item in these tests may carry -1 itself.
    if (!SendMessageW(box, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return {u"?", -1};
    return {buffer, item.lParam};
  }

  struct command {
    WORD id, code;
    HWND from;
  };
  HWND parent = nullptr, box = nullptr;
  std::vector<command> commands;
};

TEST_F(ComboBoxEx, ItemsGoWhereAskedAndKeepTheirData) {
  EXPECT_EQ(insert(0, u"newest", 1), 0);
  EXPECT_EQ(insert(1, u"older", 2), 1);
  // Index -1 appends: two items are there, so the new one gets 2. The next insert at 0 then moves
  // all three down by one.
  EXPECT_EQ(insert(-1, u"last", 3), 2);
  EXPECT_EQ(insert(0, u"top", 4), 0);
  EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 4);
  const std::vector<std::pair<std::u16string, LPARAM>> expected{
      {u"top", 4}, {u"newest", 1}, {u"older", 2}, {u"last", 3}};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(item(INT_PTR(i)), expected[i]);
  EXPECT_EQ(item(9).second, -1);
  // Item -1 is the edit's text, which the frame's own text calls reach too.
  SetWindowTextW(box, u"typed");
  EXPECT_EQ(item(-1).first, u"typed");
  char16_t buffer[16]{};
  GetWindowTextW(box, buffer, 16);
  EXPECT_EQ(std::u16string(buffer), u"typed");
}

TEST_F(ComboBoxEx, HandsOutItsComboAndEditAndResendsTheirNotificationsAsItsOwn) {
  HWND combo = reinterpret_cast<HWND>(SendMessageW(box, CBEM_GETCOMBOCONTROL, 0, 0));
  HWND edit = reinterpret_cast<HWND>(SendMessageW(box, CBEM_GETEDITCONTROL, 0, 0));
  ASSERT_NE(combo, nullptr);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(GetParent(combo), box);
  EXPECT_EQ(GetParent(edit), combo);
  // The frame is as tall as the closed combo box and draws no scroll bar of its own.
  RECT frame{}, inner{};
  GetWindowRect(box, &frame);
  GetWindowRect(combo, &inner);
  EXPECT_EQ(frame.bottom - frame.top, inner.bottom - inner.top);
  // SetUp creates the control with WS_VSCROLL, so the frame must have dropped that bit itself.
  EXPECT_EQ(GetWindowLongW(box, GWL_STYLE) & LONG(WS_VSCROLL), 0);
  SetFocus(box);
  EXPECT_EQ(GetFocus(), edit);
  headless::type_text(u"a");
  headless::run_until_idle();
  ASSERT_FALSE(commands.empty());
  bool edit_change = false;
  for (const auto& c : commands) {
    EXPECT_EQ(c.id, 1011);
    EXPECT_EQ(c.from, box);
    // Typing may bring other notifications too, so one CBN_EDITCHANGE among them is enough.
    edit_change = edit_change || c.code == CBN_EDITCHANGE;
  }
  EXPECT_TRUE(edit_change);
  // The inner combo box follows the frame's width.
  SetWindowPos(box, nullptr, 0, 0, 260, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(combo, &inner);
  EXPECT_EQ(inner.right - inner.left, 260);
}

}  // namespace
