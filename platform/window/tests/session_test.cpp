#include "platform/window/session.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/window/messages.hpp"
#include "test_support.hpp"

namespace {

using namespace window_test;
using strings = std::vector<std::string>;

class Session : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

// The end of the session asks every top-level window (top first), tells each that the session
// ends, then ends the message loop of their thread; the windows answer on their own thread.
TEST_F(Session, EndingAsksTellsAndEndsTheLoops) {
  HWND a = create("a", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 200, 100});
  create("b", WS_POPUP, {0, 0, 50, 50});
  WPARAM ended = 0;
  set_handler(a, [&](HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (msg == WM_ENDSESSION) ended = wp;
    if (msg == WM_QUERYENDSESSION) {
      EXPECT_EQ(lp, ENDSESSION_CLOSEAPP);
    }
    if (msg != WM_QUERYENDSESSION && msg != WM_ENDSESSION) return false;
    *r = msg == WM_QUERYENDSESSION ? TRUE : 0;
    return true;
  });
  log().clear();
  std::thread ender([] { tess::winsys::end_session(); });
  MSG m{};
  int result = -1;
  while ((result = GetMessageW(&m, nullptr, 0, 0)) > 0) DispatchMessageW(&m);
  ender.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(
      filtered({"QUERYENDSESSION", "ENDSESSION"}),
      (strings{"b:QUERYENDSESSION", "a:QUERYENDSESSION", "b:ENDSESSION", "a:ENDSESSION"}));  // top first
  EXPECT_EQ(ended, WPARAM{TRUE});
}

}  // namespace
