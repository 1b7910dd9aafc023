/*
 * Checks how focus, activation, mouse input, capture and cursors are routed between windows,
 * mostly by comparing the messages that arrive with an expected list. A typical test builds
 * windows with create(), clears the log so that creation messages do not count, injects input
 * through tess::headless, and calls run_until_idle() so that queued input is delivered before the
 * checks. Naming a message in filtered() but not in the expected list asserts that it did not
 * arrive. A handler returns false to let normal processing go on, or writes *r and returns true to
 * answer the message itself.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/input.hpp"
#include "test_support.hpp"

using namespace window_test;
using strings = std::vector<std::string>;
using tess::headless::button;

namespace {

// reset() runs on both sides of a test because TearDown is reached even when a failed ASSERT ends
// the body early.
class Input : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

TEST_F(Input, FocusMovesWithKillFocusBeforeSetFocus) {
  HWND top = create("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 300});
  HWND a = create("a", WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, top);
  HWND b = create("b", WS_CHILD | WS_VISIBLE, {60, 0, 110, 50}, top);
  HWND old_focus = nullptr;
  set_handler(b, [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    // The wParam of WM_SETFOCUS is the window that loses the focus.
    if (msg == WM_SETFOCUS) old_focus = reinterpret_cast<HWND>(wp);
    return false;
  });
  SetFocus(a);
  // Drops the messages of the first SetFocus, so the list below holds the move from a to b alone.
  log().clear();
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(filtered({"KILLFOCUS", "SETFOCUS"}), (strings{"a:KILLFOCUS", "b:SETFOCUS"}));
  EXPECT_EQ(old_focus, a);
  EXPECT_EQ(GetFocus(), b);
  // Destroying the focus window takes the focus away.
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Input, ActivationSequenceBetweenTwoTopLevelWindows) {
  HWND one = create("one", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 300});
  // Created without WS_VISIBLE, so the activation happens in ShowWindow, after the log has been
  // cleared.
  HWND two = create("two", WS_OVERLAPPEDWINDOW, {400, 0, 700, 300});
  log().clear();
  ShowWindow(two, SW_SHOW);
  // ACTIVATEAPP is in the filter but not in the result: both windows belong to one thread, so the
  // application does not change. The focus moves last, after both windows have heard of the
  // activation.
  EXPECT_EQ(filtered({"NCACTIVATE", "ACTIVATE", "ACTIVATEAPP", "KILLFOCUS", "SETFOCUS"}),
            (strings{"one:NCACTIVATE", "one:ACTIVATE", "two:NCACTIVATE", "two:ACTIVATE", "one:KILLFOCUS",
                     "two:SETFOCUS"}));
  EXPECT_EQ(GetActiveWindow(), two);
  EXPECT_EQ(GetForegroundWindow(), two);
  // Hiding the active window activates the next one.
  ShowWindow(two, SW_HIDE);
  EXPECT_EQ(GetActiveWindow(), one);
  EXPECT_EQ(GetFocus(), one);
}

TEST_F(Input, ClickRoutesToTheChildUnderTheMouseAndActivates) {
  HWND one = create("one", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 300});
  HWND two = create("two", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {400, 0, 700, 300});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {10, 10, 110, 110}, one);
  // The window created last must be active here, or the click on one would change nothing.
  ASSERT_EQ(GetActiveWindow(), two);
  POINT at{20, 20};
  // The click needs screen coordinates. Converting the child's own point (20, 20) lets the test
  // expect the same pair back in lParam, whatever the frame size of one is.
  ClientToScreen(child, &at);
  LPARAM seen_lparam = 0;
  set_handler(child, [&](HWND, UINT msg, WPARAM, LPARAM lp, LRESULT*) {
    if (msg == WM_LBUTTONDOWN) seen_lparam = lp;
    return false;
  });
  log().clear();
  tess::headless::click(button::left, at);
  tess::headless::run_until_idle();
  // Default processing passes MOUSEACTIVATE from the child to its parent, hence the two entries.
  // The activation is complete before the button press is delivered.
  EXPECT_EQ(filtered({"MOUSEACTIVATE", "ACTIVATE", "LBUTTONDOWN", "LBUTTONUP"}),
            (strings{"child:MOUSEACTIVATE", "one:MOUSEACTIVATE", "two:ACTIVATE", "one:ACTIVATE",
                     "child:LBUTTONDOWN", "child:LBUTTONUP"}));
  EXPECT_EQ(seen_lparam, MAKELPARAM(20, 20));
  EXPECT_EQ(GetActiveWindow(), one);
}

TEST_F(Input, NoActivateAnswersKeepTheActiveWindow) {
  HWND one = create("one", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 300});
  // WS_EX_NOACTIVATE keeps the popup from becoming active when it is created visible, which the
  // next line relies on.
  HWND popup = create("popup", WS_POPUP | WS_VISIBLE, {400, 0, 500, 100}, nullptr, WS_EX_NOACTIVATE);
  ASSERT_EQ(GetActiveWindow(), one);
  // MA_NOACTIVATE refuses the activation but keeps the mouse message, so the popup must still
  // receive LBUTTONDOWN.
  set_handler(popup, [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_MOUSEACTIVATE) return false;
    *r = MA_NOACTIVATE;
    return true;
  });
  log().clear();
  tess::headless::click(button::left, {450, 50});
  tess::headless::run_until_idle();
  EXPECT_EQ(GetActiveWindow(), one);
  EXPECT_EQ(filtered({"LBUTTONDOWN", "ACTIVATE"}), (strings{"popup:LBUTTONDOWN"}));
}

TEST_F(Input, NonClientAreasGetNonClientMessagesWithTheHitCode) {
  HWND top = create("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 400});
  std::vector<WPARAM> hits;
  set_handler(top, [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    // Non-client button messages carry the hit-test code in wParam.
    if (msg == WM_NCLBUTTONDOWN) hits.push_back(wp);
    return false;
  });
  RECT client;
  GetClientRect(top, &client);
  POINT origin{0, 0};
  // The client origin in screen coordinates is the lower edge of the caption, so 5 pixels above it
  // hits the caption without a hard-coded frame height.
  ClientToScreen(top, &origin);
  tess::headless::click(button::left, {origin.x + 5, origin.y - 5});  // caption
  // The window spans 100 to 400 both ways: x 101 is just inside the left edge and y 250 is halfway
  // down, far from the corners. In the next click both coordinates are just inside, which gives
  // the corner code.
  tess::headless::click(button::left, {101, 250});                    // left frame
  tess::headless::click(button::left, {101, 101});                    // corner
  tess::headless::run_until_idle();
  EXPECT_EQ(hits, (std::vector<WPARAM>{HTCAPTION, HTLEFT, HTTOPLEFT}));
}

TEST_F(Input, TransparentHitTestFallsThroughToTheWindowBelow) {
  HWND top = create("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 300});
  HWND below = create("below", WS_CHILD | WS_VISIBLE, {0, 0, 100, 100}, top);
  HWND above = create("above", WS_CHILD | WS_VISIBLE, {0, 0, 100, 100}, top);
  // States the stacking outright, so the hit test meets above first wherever creation placed the
  // two siblings.
  SetWindowPos(above, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // HTTRANSPARENT sends the search on to the next window under the point, so below is found
  // although above covers it completely.
  set_handler(above, [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_NCHITTEST) return false;
    *r = HTTRANSPARENT;
    return true;
  });
  POINT p{50, 50};
  ClientToScreen(top, &p);
  EXPECT_EQ(WindowFromPoint(p), below);
  EnableWindow(below, FALSE);
  log().clear();
  tess::headless::click(button::left, p);
  tess::headless::run_until_idle();
  // The filter names no window, so an empty list also says that neither top nor above gets the
  // press in place of the disabled window.
  EXPECT_TRUE(filtered({"LBUTTONDOWN"}).empty());  // a disabled window gets no clicks
}

TEST_F(Input, DoubleClicksNeedTheClassStyleTimeAndPlace) {
  // Driven time makes the gaps between clicks exact. DBLCLK messages go only to windows whose
  // class has CS_DBLCLKS.
  tess::headless::driven_clock clock;
  HWND top = create("top", WS_POPUP | WS_VISIBLE, {0, 0, 300, 300});
  tess::headless::double_click(button::left, {10, 10});
  clock.advance(600);  // slower than the double-click time
  tess::headless::click(button::left, {10, 10});
  tess::headless::click(button::left, {10, 10});
  tess::headless::click(button::left, {30, 30});  // too far away
  tess::headless::run_until_idle();
  // Traced: the double click gives down and dblclk; after 600 ms the next press counts as a first
  // one, and its repeat at the same place is a dblclk; the press at (30, 30) is 20 pixels away and
  // is a plain down again.
  EXPECT_EQ(filtered({"LBUTTONDOWN", "LBUTTONDBLCLK"}),
            (strings{"top:LBUTTONDOWN", "top:LBUTTONDBLCLK", "top:LBUTTONDOWN", "top:LBUTTONDBLCLK",
                     "top:LBUTTONDOWN"}));
  (void)top;
}

TEST_F(Input, WheelGoesToTheFocusWindowAndUpToItsParent) {
  HWND top = create("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 300});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, top);
  // The wheel follows the focus and not the pointer, so the child must hold the focus before the
  // wheel turns.
  SetFocus(child);
  log().clear();
  tess::headless::wheel(-120, {250, 250});  // not over the child
  tess::headless::run_until_idle();
  // The child leaves the message unhandled, and default processing passes it to the parent, so
  // both log it.
  EXPECT_EQ(filtered({"MOUSEWHEEL"}), (strings{"child:MOUSEWHEEL", "top:MOUSEWHEEL"}));
}

TEST_F(Input, CaptureTakesAllMouseMessagesAndReportsItsLoss) {
  HWND top = create("top", WS_POPUP | WS_VISIBLE, {0, 0, 300, 300});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, top);
  // SetCapture returns the previous owner, and there is none yet.
  EXPECT_EQ(SetCapture(child), nullptr);
  EXPECT_EQ(GetCapture(), child);
  log().clear();
  tess::headless::mouse_move({200, 200});
  tess::headless::mouse_move({900, 900});  // outside every window
  tess::headless::run_until_idle();
  EXPECT_EQ(filtered({"MOUSEMOVE"}), (strings{"child:MOUSEMOVE", "child:MOUSEMOVE"}));
  log().clear();
  // Each of the two calls takes the capture from its owner: first the child loses it to top, then
  // top loses it on release, giving one CAPTURECHANGED each.
  SetCapture(top);
  ReleaseCapture();
  EXPECT_EQ(filtered({"CAPTURECHANGED"}), (strings{"child:CAPTURECHANGED", "top:CAPTURECHANGED"}));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Input, TrackedMouseLeaveFiresOnceWhenTheMouseLeaves) {
  HWND top = create("top", WS_POPUP | WS_VISIBLE, {0, 0, 300, 300});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, top);
  // Puts the pointer over the child before tracking starts; otherwise the leave would be reported
  // at once, as the end of this test shows.
  tess::headless::mouse_move({10, 10});
  tess::headless::run_until_idle();
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = child;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  log().clear();
  tess::headless::mouse_move({20, 20});
  tess::headless::mouse_move({100, 100});
  tess::headless::mouse_move({10, 10});
  tess::headless::mouse_move({100, 100});
  tess::headless::run_until_idle();
  // The child covers 0 to 50, so (20, 20) is no leave and the first (100, 100) is. That uses up
  // the request, so entering and leaving again reports nothing.
  EXPECT_EQ(filtered({"MOUSELEAVE"}), (strings{"child:MOUSELEAVE"}));
  // Tracking a window the mouse is not over reports the leave at once.
  tme.hwndTrack = child;
  TrackMouseEvent(&tme);
  // Clearing after TrackMouseEvent shows that the leave comes through the queue and not from
  // inside the call.
  log().clear();
  tess::headless::run_until_idle();
  EXPECT_EQ(filtered({"MOUSELEAVE"}), (strings{"child:MOUSELEAVE"}));
}

TEST_F(Input, SetCursorAsksParentsFirstAndCarriesTheHitCode) {
  HWND top = create("top", WS_POPUP | WS_VISIBLE, {0, 0, 300, 300});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, top);
  strings order;
  // Neither handler answers, so default processing carries the message from child to top. The
  // wParam still names the child, the window under the pointer, and the low word of lParam is the
  // hit code, 1 for HTCLIENT.
  for (HWND h : {top, child})
    set_handler(h, [&order, h](HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT*) {
      if (msg == WM_SETCURSOR)
        order.push_back(name_of(h) + " for " + name_of(reinterpret_cast<HWND>(wp)) + " hit " +
                        std::to_string(LOWORD(lp)));
      return false;
    });
  tess::headless::mouse_move({10, 10});
  tess::headless::run_until_idle();
  EXPECT_EQ(order, (strings{"child for child hit 1", "top for child hit 1"}));
}

TEST_F(Input, MessageExtraInfoAndPositionComeWithTheMessage) {
  HWND top = create("top", WS_POPUP | WS_VISIBLE, {0, 0, 300, 300});
  LPARAM extra = 0;
  DWORD pos = 0;
  set_handler(top, [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (msg == WM_MOUSEMOVE) {
      // Both calls describe the message taken last from the queue, so they are read while it is
      // being handled.
      extra = GetMessageExtraInfo();
      pos = GetMessagePos();
    }
    return false;
  });
  tess::headless::mouse_move({42, 43}, 0x1234);
  tess::headless::run_until_idle();
  EXPECT_EQ(extra, 0x1234);
  // x is in the low word and y in the high word: 43 * 65536 + 42 = 2818090.
  EXPECT_EQ(pos, static_cast<DWORD>(MAKELONG(42, 43)));
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p, (POINT{42, 43}));
}

}  // namespace

namespace {

TEST_F(Input, SystemCursorsAndTheClassCursor) {
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(tess::system_cursor_id(arrow), 32512);
  // An id that names no system cursor yields null, and on the next line a handle that is no system
  // cursor yields id 0.
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  EXPECT_EQ(tess::system_cursor_id(reinterpret_cast<HCURSOR>(0x1234)), 0);
  static HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  WNDCLASSEXW wc{};
  // With DefWindowProcW as the window procedure, the default answer to WM_SETCURSOR is what
  // selects the class cursor.
  wc.lpfnWndProc = DefWindowProcW;
  wc.hCursor = hand;
  wc.lpszClassName = u"TessHandWindow";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, u"TessHandWindow", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                           nullptr, nullptr, nullptr);
  // Starts from another cursor, so that the hand can only come from the mouse move.
  SetCursor(arrow);
  tess::headless::mouse_move({10, 10});
  tess::headless::run_until_idle();
  EXPECT_EQ(GetCursor(), hand);
  DestroyWindow(w);
}

}  // namespace

namespace {

// Posting the quit message on WM_DESTROY ends the message loop of the other thread, so that join()
// can return.
LRESULT app_window_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(h, msg, wp, lp);
}

TEST_F(Input, ForegroundMovingToAnotherThreadDeactivatesThisOne) {
  HWND mine = create("mine", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 300});
  ASSERT_EQ(GetFocus(), mine);
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = app_window_proc;
  wc.lpszClassName = u"TessOtherThreadWindow";
  RegisterClassExW(&wc);
  std::promise<HWND> made;
  std::thread other([&] {
    made.set_value(CreateWindowExW(0, u"TessOtherThreadWindow", nullptr, WS_POPUP, 400, 0, 100, 100, nullptr,
                                   nullptr, nullptr, nullptr));
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  });
  // Blocks until the other thread has created its window; a window belongs to the thread that
  // creates it.
  HWND theirs = made.get_future().get();
  log().clear();
  ShowWindow(theirs, SW_SHOW);  // runs on the other thread, which activates its window
  EXPECT_EQ(GetForegroundWindow(), theirs);
  // Active window and focus are kept per thread, so this thread has neither while the foreground
  // window is in the other one.
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  // ACTIVATEAPP does appear here, unlike between two windows of the same thread.
  EXPECT_EQ(filtered({"NCACTIVATE", "ACTIVATE", "ACTIVATEAPP", "KILLFOCUS"}),
            (strings{"mine:NCACTIVATE", "mine:ACTIVATE", "mine:ACTIVATEAPP", "mine:KILLFOCUS"}));
  SetForegroundWindow(mine);
  EXPECT_EQ(GetForegroundWindow(), mine);
  EXPECT_EQ(GetFocus(), mine);
  // Posted, since a window can be destroyed only by its own thread. WM_CLOSE leads by default to
  // WM_DESTROY, which ends the loop there.
  PostMessageW(theirs, WM_CLOSE, 0, 0);
  other.join();
}

}  // namespace
