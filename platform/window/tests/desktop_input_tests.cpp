// Input as a desktop backend feeds it: the mouse leaving for another program's window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/input.hpp"
#include "test_support.hpp"

using namespace window_test;
using strings = std::vector<std::string>;

namespace {

class DesktopInput : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

TEST_F(DesktopInput, MouseLeavingForAnotherProgramEndsTrackingUnlessCaptured) {
  HWND top = create("top", WS_POPUP | WS_VISIBLE, {0, 0, 300, 300});
  tess::headless::mouse_move({10, 10});
  tess::headless::run_until_idle();
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = top;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  log().clear();
  // Another program's window covers ours there: the point is inside our window all the same.
  tess::headless::mouse_leave({20, 20});
  tess::headless::run_until_idle();
  EXPECT_EQ(filtered({"MOUSELEAVE", "MOUSEMOVE"}), (strings{"top:MOUSELEAVE"}));

  tess::headless::mouse_move({10, 10});
  tess::headless::run_until_idle();
  ASSERT_TRUE(TrackMouseEvent(&tme));
  SetCapture(top);
  log().clear();
  tess::headless::mouse_leave({20, 20});
  tess::headless::run_until_idle();
  EXPECT_EQ(filtered({"MOUSELEAVE"}), strings{});
  ReleaseCapture();
}

}  // namespace
