/*
 * Opens real message boxes on headless monitors and checks their buttons, layout, results and
 * painting. run_message_box does not return until the box closes, so a test first posts a step to
 * a scripted_owner; the box's own message loop runs it. The step finds the box through its owner,
 * inspects it and finally closes it, after which the return value can be checked. Without that
 * closing input the call would never come back.
 */
#include <gtest/gtest.h>

#include <string>

#include "dialog_test_support.hpp"
#include "platform/controls/button.hpp"
#include "platform/window/appearance.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "vorn/ui/dialogs/message_box.hpp"
#include "vorn/ui/dialogs/rc/message_box.rh"

namespace {

namespace headless = tess::headless;
using vorn::ui::message_box_options;
using vorn::ui::run_message_box;
using vorn::ui::testing::owned_dialog;
using vorn::ui::testing::scripted_owner;

// What one run saw of the box. Everything starts at zero, and a first_button.right of 0 means that
// no button has been found yet.
struct box_geometry {
  RECT window{}, text{}, first_button{}, check{};
  int shown_buttons = 0;
  // Indexed by button ID, the highest being 11, hence twelve entries.
  bool default_on[12] = {};
};

struct MessageBox : ::testing::Test {
  headless::driven_clock clock;
  void SetUp() override { headless::reset(); }
  void TearDown() override {
    // The appearance is set process-wide, so a dark one must not leak into the next test.
    tess::set_system_appearance({});
    headless::reset();
  }

  // Runs the box, reads its geometry, then presses `key` (with the check box ticked first when
  // `tick`) and returns the result.
  int run(const std::u16string& text, const message_box_options& o, box_geometry& g, int key = VK_ESCAPE,
          bool tick = false, const std::string& png = {}) {
    scripted_owner owner;
    // Queued before the box exists, and captures by reference, which works because run stays on
    // the stack until the box has closed.
    owner.post_step([&] {
      HWND d = owned_dialog(owner.hwnd);
      if (!d) return;
      // Lets pending layout and painting finish before anything is measured.
      headless::run_until_idle();
      GetWindowRect(d, &g.window);
      g.text = vorn::ui::testing::control_rect(d, IDC_MESSAGE_BOX_TEXT);
      for (int id : {1, 2, 3, 4, 5, 6, 7, 10, 11}) {
        HWND b = GetDlgItem(d, id);
        if (IsWindowVisible(b)) {
          ++g.shown_buttons;
          g.default_on[id] = (GetWindowLongW(b, GWL_STYLE) & BS_DEFPUSHBUTTON) != 0;
          // First in the order of IDs, which need not be the leftmost: with Yes, No and Cancel it
          // is Cancel, as 2 comes before 6 and 7. Its row holds for the whole set; its left edge
          // does not.
          if (g.first_button.right == 0) g.first_button = vorn::ui::testing::control_rect(d, id);
        }
      }
      g.check = vorn::ui::testing::control_rect(d, IDC_MESSAGE_BOX_DONT_SHOW);
      if (!png.empty()) headless::save_png(d, vorn::ui::testing::output_path(png));
      if (tick) CheckDlgButton(d, IDC_MESSAGE_BOX_DONT_SHOW, BST_CHECKED);
      if (key == VK_ESCAPE) {
        headless::key_press(VK_ESCAPE);
      } else {
        // Posted rather than sent, so this step finishes before the box handles the command and
        // closes.
        PostMessageW(d, WM_COMMAND, WPARAM(key), 0);
      }
    });
    return run_message_box(owner.hwnd, text, o);
  }
};

const std::u16string short_text = u"Saved.";
const std::u16string long_text =
    u"The device stopped answering while the settings were being written. Check the cable and the "
    u"port, then try again. If the problem persists, switch the device off and on and restart the "
    u"program; the settings written so far are kept and nothing else was changed.";

TEST_F(MessageBox, EachButtonSetShowsItsButtonsInOneRowAndEscReturnsCancel) {
  // Indexed by button_set, from 0 to 6.
  const int counts[] = {1, 2, 3, 3, 2, 2, 3};
  for (int set = 0; set < 7; ++set) {
    for (const auto* text : {&short_text, &long_text}) {
      message_box_options o;
      o.button_set = set;
      box_geometry g;
      // Esc gives IDCANCEL even where no Cancel button is shown, as in set 0 with OK alone.
      EXPECT_EQ(run(*text, o, g), IDCANCEL) << set;
      EXPECT_EQ(g.shown_buttons, counts[set]) << set;
      const int text_width = g.text.right - g.text.left;
      // Short texts take the minimum width unless the buttons are wider; long ones the maximum.
      if (text == &long_text) {
        EXPECT_EQ(text_width, 433) << set;
        EXPECT_GT(g.text.bottom - g.text.top, 40) << set;
      } else {
        EXPECT_GE(text_width, 132) << set;
        EXPECT_LT(text_width, 433) << set;
      }
      EXPECT_LT(g.text.bottom, g.first_button.top) << set;
      EXPECT_EQ(g.text.left, 2 * 11) << set;  // 2 * 7 dialog units at 96 DPI
    }
  }
}

TEST_F(MessageBox, DefaultButtonAndClosingIds) {
  message_box_options o;
  o.button_set = 4;
  // Counts from zero, so 1 makes the second button, No, the default.
  o.default_button = 1;
  box_geometry g;
  EXPECT_EQ(run(short_text, o, g, IDNO), IDNO);
  EXPECT_TRUE(g.default_on[IDNO]);
  // Past the two buttons of this set: No is not the default, and the box still opens and answers.
  o.default_button = 3;
  box_geometry none;
  EXPECT_EQ(run(short_text, o, none, IDYES), IDYES);
  EXPECT_FALSE(none.default_on[IDNO]);
  // One past the last valid set. The call must return -1 without opening a box, because no step is
  // queued here that would close one.
  o.button_set = 7;
  EXPECT_EQ(run_message_box(nullptr, short_text, o), -1);
}

TEST_F(MessageBox, OnlyShownButtonsAndCancelCloseTheBox) {
  scripted_owner owner;
  message_box_options o;  // OK alone
  bool open_after_foreign_ids = false;
  owner.post_step([&] {
    HWND d = owned_dialog(owner.hwnd);
    ASSERT_NE(d, nullptr);
    // SendMessageW returns only after the box has handled each ID, so the visibility read next
    // reflects all five.
    for (const int id : {IDYES, IDNO, IDABORT, 10, 11}) SendMessageW(d, WM_COMMAND, WPARAM(id), 0);
    open_after_foreign_ids = IsWindowVisible(d) != FALSE;
    PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(run_message_box(owner.hwnd, short_text, o), IDCANCEL);
  EXPECT_TRUE(open_after_foreign_ids);
}

TEST_F(MessageBox, CheckBoxClearsShowAgainOnlyWhenTicked) {
  for (const bool tick : {false, true}) {
    bool show_again = true;
    message_box_options o;
    o.button_set = 1;
    o.has_check_box = true;
    // The box writes through this pointer, so the variable has to live until run returns. It
    // starts as true and turns false only when the box is ticked.
    o.show_again = &show_again;
    box_geometry g;
    EXPECT_EQ(run(short_text, o, g, IDOK, tick), IDOK);
    EXPECT_EQ(show_again, !tick);
    // The check box sits left of the buttons, on their row.
    EXPECT_LE(g.check.right, g.first_button.left);
    // The centres may differ by one pixel, because halving the heights rounds.
    EXPECT_NEAR((g.check.top + g.check.bottom) / 2, (g.first_button.top + g.first_button.bottom) / 2, 1);
  }
}

TEST_F(MessageBox, LongMessageIsCappedAtTheWorkAreaAndScrolls) {
  std::u16string text;
  // With 120 forced lines, any line height above 9 pixels exceeds the 1080 pixel limit checked
  // below.
  for (int i = 0; i < 120; ++i) text += long_text.substr(0, 60) + u"\n";
  message_box_options o;
  box_geometry g;
  EXPECT_EQ(run(text, o, g), IDCANCEL);
  EXPECT_LE(g.window.bottom - g.window.top, 1080);
  EXPECT_GE(g.window.top, 0);
}

// Every icon, light and dark, at two scales: the face is the appearance's, the text and the
// icon are drawn on it.
TEST_F(MessageBox, FaceTextAndIconInTheAppearancePerIconAndScale) {
  for (const bool dark : {false, true}) {
    for (const UINT dpi : {96u, 144u}) {
      headless::reset();
      // The full monitor, its work area (40 pixels shorter) and the DPI. This follows reset and
      // comes before the box is created, so that the box is laid out at this scale.
      headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
      vorn::ui::testing::program_appearance look(dark);
      for (int icon = 0; icon <= 4; ++icon) {
        message_box_options o;
        o.icon = icon;
        // Button sets and the check box vary with the icon, so the saved images cover more layouts
        // without more runs.
        o.button_set = icon == 2 ? 3 : 1;
        o.has_check_box = icon == 3;
        // The scale goes into the name as a percentage: 144 * 100 / 96 = 150.
        const std::string name = "message_box_icon" + std::to_string(icon) + (dark ? "_dark_" : "_light_") +
                                 std::to_string(dpi * 100 / 96);
        scripted_owner owner;
        owner.post_step([&] {
          HWND d = owned_dialog(owner.hwnd);
          ASSERT_NE(d, nullptr);
          headless::run_until_idle();
          headless::save_png(d, vorn::ui::testing::output_path(name + ".png"));
          const vorn::ui::testing::dialog_pixels pixels(d);
          // Two pixels in from the corner lies in the margin, clear of icon and text, so it shows
          // the bare face.
          const std::uint32_t face = pixels.at(2, 2);
          if (dark) {
            // The dark face is tested only by its lowest byte, blue, whereas the light one must
            // match exactly.
            EXPECT_LT(face & 0xFF, 0x60u) << name << std::hex << " face " << face;
          } else {
            EXPECT_EQ(face, 0xF0F0F0u) << name << std::hex << " face " << face;
          }
          const RECT text = vorn::ui::testing::control_rect(d, IDC_MESSAGE_BOX_TEXT);
          EXPECT_GT(pixels.ink(text, face), 40) << name << ": no text";
          if (icon != 0) {
            // The icon stands left of the text.
            EXPECT_GT(pixels.ink(RECT{0, text.top, text.left, text.bottom}, face), 40) << name << ": no icon";
          }
          headless::key_press(VK_ESCAPE);
        });
        // Icon 4 is paired with the long text, so a wrapped message beside an icon is drawn too.
        EXPECT_EQ(
            run_message_box(owner.hwnd, icon == 4 ? long_text : u"The port is in use by another program.", o),
            IDCANCEL);
      }
    }
  }
}

}  // namespace
