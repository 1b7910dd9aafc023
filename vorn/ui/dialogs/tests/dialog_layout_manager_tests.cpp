/*
 * Runs the dialog layout manager on a real dialog template in headless windows and measures where
 * the controls end up. The test dialog declares its constraints when it is initialised, and its
 * template options switch the size grip, the captured tracking sizes and the multiline text on or
 * off. The tests then resize, minimise or change the DPI of the window, let the queue run dry and
 * compare control rectangles with the manager's own state.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "dialog_test_support.hpp"
#include "dialogs_test.rh"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/layout/dialog_layout_manager.hpp"

namespace {

namespace headless = tess::headless;
using namespace vorn::layout;
namespace params = vorn::params;
using vorn::windows::impl::message_record;

template <class... Options>
struct note_dialog : vorn::windows::impl::dialog<note_dialog<Options...>, IDD_LAYOUT_TEST>,
                     details::dialog_layout_manager_winapi<note_dialog<Options...>, Options...> {
  int dpi_hooks = 0;
  note_dialog() {
    this->install_layout_messages();
    // The constraints wait for WM_INITDIALOG because they take sizes from the controls, which do
    // not exist before the dialog window is made.
    this->add_message_table({{WM_INITDIALOG, [this](message_record& m) {
                                declare();
                                m.result = TRUE;
                                return true;
                              }}});
  }
  void on_layout_dpi_changed() { ++dpi_hooks; }

  void declare() {
    // The note hangs from the top and both sides, with its height left to a variable, and the edit
    // box follows below it. Cancel is pinned to the bottom right corner with its template size. OK
    // gets its place from the gap to Cancel and its width from Cancel's width, so only Cancel
    // needs a size of its own.
    this->add(layout_expr_combine(
        span(left_edge(IDC_NOTE), left_edge(parent_id), this->dlu7_x),
        span(right_edge(IDC_NOTE), right_edge(parent_id), -this->dlu7_x),
        span(top_edge(IDC_NOTE), top_edge(parent_id), this->dlu7_y),
        span_equals_column(bottom_edge(IDC_NOTE), top_edge(IDC_NOTE), user_variable(0)),
        below_full_width(IDC_NAME_EDIT, IDC_NOTE, this->dlu3_y),
        layout_control_item::heights(*this, {IDC_NAME_EDIT, IDOK, IDCANCEL}),
        layout_control_item::size(*this, IDCANCEL),
        span(right_edge(IDCANCEL), right_edge(parent_id), -this->dlu7_x),
        span(bottom_edge(IDCANCEL), bottom_edge(parent_id), -this->dlu7_y),
        right_of(IDCANCEL, IDOK, this->dlu3_x),
        equal_spans(layout_edge_pair::horizontal(IDOK), layout_edge_pair::horizontal(IDCANCEL))));
    // The note is the first multiline control and so goes with user_variable(0) above. It has to
    // be listed before update_layout(), which needs its text height for the first layout.
    this->localized_multiline.push_back(IDC_NOTE);
    this->update_layout(true);
  }
};

using multiline_options =
    note_dialog<params::value_impl<tags::localized_multiline_controls, std::uint64_t, 1>,
                params::value_impl<tags::variable_count, std::uint64_t, 1>,
                params::value_impl<tags::capture_max_height, bool, true>>;

struct DialogLayout : ::testing::Test {
  headless::driven_clock clock;
  void SetUp() override { headless::reset(); }
  void TearDown() override { headless::reset(); }
};

TEST_F(DialogLayout, MultilineTextFollowsTheWidthAndTheGripStaysInTheCorner) {
  for (const UINT dpi : {96u, 144u}) {
    headless::reset();
    // The monitor is set before the dialog is created, so that the dialog starts at this DPI; 144
    // gives a scale of 144 / 96 = 1.5.
    headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
    multiline_options d;
    HWND h = d.create_modeless(nullptr);
    ASSERT_NE(h, nullptr);
    headless::run_until_idle();
    EXPECT_FLOAT_EQ(d.scale(), float(dpi) / 96.0f);
    RECT client{};
    GetClientRect(h, &client);
    const RECT grip = vorn::ui::testing::control_rect(h, int(size_grip_id));
    EXPECT_EQ(grip.right, client.right) << dpi;
    EXPECT_EQ(grip.bottom, client.bottom) << dpi;
    const RECT first_note = vorn::ui::testing::control_rect(h, IDC_NOTE);
    // Control edges are whole pixels while the declared gap can be fractional, so one pixel of
    // rounding is allowed.
    EXPECT_NEAR(vorn::ui::testing::control_rect(h, IDC_NAME_EDIT).top - first_note.bottom, d.dlu3_y.pixels(),
                1.0f)
        << dpi;
    // Minimum and maximum tracking sizes are the first layout's window size.
    RECT window{};
    GetWindowRect(h, &window);
    EXPECT_EQ(d.min_track.cx, window.right - window.left);
    EXPECT_EQ(d.min_track.cy, window.bottom - window.top);
    EXPECT_EQ(d.max_track_height, window.bottom - window.top);
    MINMAXINFO info{};
    EXPECT_EQ(SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMinTrackSize.x, d.min_track.cx);

    // Wider: the note needs fewer lines, the buttons follow the right edge.
    SetWindowPos(h, nullptr, 0, 0, (window.right - window.left) * 2, window.bottom - window.top + 40,
                 SWP_NOMOVE | SWP_NOZORDER);
    headless::run_until_idle();
    GetClientRect(h, &client);
    const RECT wider_note = vorn::ui::testing::control_rect(h, IDC_NOTE);
    EXPECT_LT(wider_note.bottom - wider_note.top, first_note.bottom - first_note.top) << dpi;
    // The margin is rounded to the nearest pixel before the comparison: 12.25 would count as 12
    // and 12.75 as 13.
    EXPECT_EQ(vorn::ui::testing::control_rect(h, IDCANCEL).right,
              client.right - int(d.dlu7_x.pixels() + 0.5f))
        << dpi;
    EXPECT_EQ(vorn::ui::testing::control_rect(h, int(size_grip_id)).right, client.right) << dpi;
    DestroyWindow(h);
  }
}

TEST_F(DialogLayout, MinimisedClientIsIgnoredAndDpiChangeLaysOutAgain) {
  multiline_options d;
  HWND h = d.create_modeless(nullptr);
  ASSERT_NE(h, nullptr);
  headless::run_until_idle();
  const RECT before = d.last_client;
  ShowWindow(h, SW_MINIMIZE);
  headless::run_until_idle();
  // A minimised window has no useful client area. Had the manager taken it as a new size, the
  // controls would have been laid out for it and this value would have changed.
  EXPECT_EQ(d.last_client, before);
  ShowWindow(h, SW_RESTORE);
  headless::run_until_idle();
  EXPECT_EQ(d.last_client, before);

  RECT window{};
  GetWindowRect(h, &window);
  const LONG min_width = d.min_track.cx;
  // The rectangle grows by 144 / 96 = 3 / 2, as the system would suggest it. Multiplying first
  // keeps the integer result close: a width of 301 gives 903 / 2 = 451, where 3 / 2 alone would be
  // 1.
  RECT suggested{window.left, window.top, window.left + (window.right - window.left) * 3 / 2,
                 window.top + (window.bottom - window.top) * 3 / 2};
  SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_FLOAT_EQ(d.scale(), 1.5f);
  EXPECT_EQ(d.dpi_hooks, 1);
  // The minimum belongs to a DPI, so it is captured again from the new window size; keeping the
  // old one would let the dialog shrink below its scaled contents.
  EXPECT_EQ(d.min_track.cx, suggested.right - suggested.left);
  EXPECT_GT(d.min_track.cx, min_width);
  // The same DPI again changes nothing.
  SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(d.dpi_hooks, 1);
  DestroyWindow(h);
}

TEST_F(DialogLayout, NoGripWithoutTheOptionAndNoTrackingSizesWithoutCapture) {
  note_dialog<params::value_impl<tags::add_gripper, bool, false>,
              params::value_impl<tags::capture_min_size, bool, false>,
              params::value_impl<tags::localized_multiline_controls, std::uint64_t, 1>,
              params::value_impl<tags::variable_count, std::uint64_t, 1>>
      d;
  HWND h = d.create_modeless(nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetDlgItem(h, int(size_grip_id)), nullptr);
  EXPECT_EQ(d.min_track.cx, -1);
  MINMAXINFO info{};
  // Without a captured minimum the message must leave the caller's structure alone, so the 3 has
  // to survive.
  info.ptMinTrackSize = {3, 4};
  SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 3);
  DestroyWindow(h);
}

}  // namespace
