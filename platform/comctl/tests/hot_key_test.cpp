/*
 * Checks the hot key field from three sides: the text made for a value, the value it keeps while
 * keys are pressed, and what happens when the focus leaves it. A value is one WORD with the key in
 * the low byte and the HOTKEYF_ modifiers in the high byte. The keyboard tests set a value by
 * message, press keys, let the queue run empty and then compare value() and changes, which SetUp's
 * hook counts.
 */
#include "platform/comctl/hot_key.hpp"

#include <string>

#include "platform/comctl/tests/comctl_fixture.hpp"
#include "platform/controls/edit.hpp"

namespace {

using comctl_test::Fixture;
namespace headless = tess::headless;

class HotKey : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    parent = host({0, 0, 200, 60});
    field = CreateWindowExW(0, HOTKEY_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 150, 22,
                            parent, reinterpret_cast<HMENU>(1005), nullptr, nullptr);
    // Only EN_CHANGE with this field's id and handle counts, so notifications from the Edit
    // control in the last test do not disturb the number.
    comctl_test::control_messages() = [this](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg == WM_COMMAND && HIWORD(wp) == EN_CHANGE && LOWORD(wp) == 1005 &&
          reinterpret_cast<HWND>(lp) == field)
        ++changes;
      return 0;
    };
  }
  WORD value() { return static_cast<WORD>(SendMessageW(field, HKM_GETHOTKEY, 0, 0)); }

  HWND parent = nullptr, field = nullptr;
  int changes = 0;
};

TEST_F(HotKey, TextNamesModifiersAndKey) {
  struct row {
    WORD value;
    const char16_t* text;
  };
  // HOTKEYF_EXT adds no word to the text, as the Del row shows. Modifiers without a key end with
  // no trailing plus sign, and 0 has a text of its own.
  const row rows[] = {
      {0, u"None"},
      {MAKEWORD('A', HOTKEYF_CONTROL | HOTKEYF_SHIFT), u"Ctrl + Shift + A"},
      {MAKEWORD(VK_F1 + 11, HOTKEYF_ALT), u"Alt + F12"},
      {MAKEWORD(VK_DELETE, HOTKEYF_CONTROL | HOTKEYF_ALT | HOTKEYF_EXT), u"Ctrl + Alt + Del"},
      {MAKEWORD(0, HOTKEYF_CONTROL), u"Ctrl"},
      {MAKEWORD(VK_SPACE, 0), u"Space"},
  };
  for (const row& r : rows) EXPECT_EQ(tess::comctl::hot_key_text(r.value), r.text);
}

TEST_F(HotKey, TypedCombinationsAreKeptAndEachChangeIsReported) {
  SendMessageW(field, HKM_SETHOTKEY, MAKEWORD('Q', HOTKEYF_CONTROL), 0);
  EXPECT_EQ(value(), MAKEWORD('Q', HOTKEYF_CONTROL));
  EXPECT_EQ(changes, 0);  // set by code
  SetFocus(field);
  headless::key_press('K', {VK_CONTROL, VK_SHIFT});
  headless::run_until_idle();
  EXPECT_EQ(value(), MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_SHIFT));
  // Pressing the modifiers can report states in between, so the number of notifications is not
  // fixed here.
  EXPECT_GE(changes, 1);

  // Modifiers alone show with no key, and go when released.
  headless::key_down(VK_CONTROL);
  headless::run_until_idle();
  EXPECT_EQ(value(), MAKEWORD(0, HOTKEYF_CONTROL));
  headless::key_up(VK_CONTROL);
  headless::run_until_idle();
  EXPECT_EQ(value(), 0);

  headless::key_press(VK_F5);
  headless::run_until_idle();
  EXPECT_EQ(value(), MAKEWORD(VK_F5, 0));
  // Zeroed so that Backspace is counted alone: it must empty the field in one change and not be
  // stored as a key.
  changes = 0;
  headless::key_press(VK_BACK);
  headless::run_until_idle();
  EXPECT_EQ(value(), 0);
  EXPECT_EQ(changes, 1);

  // Tab and Esc stay the dialog's keys, also when they reach the field.
  SendMessageW(field, HKM_SETHOTKEY, VK_F5, 0);
  headless::key_press(VK_TAB);
  headless::key_press(VK_ESCAPE);
  headless::run_until_idle();
  EXPECT_EQ(value(), VK_F5);
}

// Shift+Tab leaves the field with Shift still down: its release goes elsewhere, and the field
// shows no modifier it no longer sees. A whole combination stays.
TEST_F(HotKey, ModifiersAloneGoWhenTheFocusLeavesWhileTheyAreHeld) {
  HWND other = CreateWindowExW(0, u"Edit", nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 36, 150, 20,
                               parent, nullptr, nullptr, nullptr);
  const struct {
    WORD held;  // what the field shows while the focus leaves
    WORD after;
  } cases[] = {{MAKEWORD(0, HOTKEYF_SHIFT), 0},
               {MAKEWORD(VK_F5, HOTKEYF_SHIFT), MAKEWORD(VK_F5, HOTKEYF_SHIFT)}};
  for (const auto& c : cases) {
    SendMessageW(field, HKM_SETHOTKEY, 0, 0);
    SetFocus(field);
    headless::key_down(VK_SHIFT);
    // A low byte of 0 is the case with Shift alone, where there is no key to press.
    if (LOBYTE(c.held) != 0) headless::key_press(LOBYTE(c.held), {VK_SHIFT});
    headless::run_until_idle();
    ASSERT_EQ(value(), c.held);
    // From here only a change caused by the loss of focus is counted.
    changes = 0;
    SetFocus(other);
    headless::key_up(VK_SHIFT);
    headless::run_until_idle();
    EXPECT_EQ(value(), c.after) << std::hex << c.held;
    // Shift alone goes to 0 and reports once. Shift+F5 keeps its value, so it must report nothing.
    EXPECT_EQ(changes, c.after == c.held ? 0 : 1) << std::hex << c.held;
  }
}

}  // namespace
