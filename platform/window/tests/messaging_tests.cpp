/*
 * Checks message delivery within and between threads: sends, posts, quit, key translation, hooks,
 * timers, subclasses, broadcasts and window destruction. Tests on one thread queue work, drain it
 * with run_until_idle() or a loop of their own, and compare traces written by handlers and hook
 * procedures. Tests with a second thread pass its window back through a promise and order the
 * steps with promises or posted messages, so that the other thread is known to be pumping or
 * blocked at the moment under test. Timer tests move a driven clock by hand, which makes due times
 * exact.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/thread.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"
#include "platform/window/subclass.hpp"
#include "platform/window/timers.hpp"
#include "test_support.hpp"

using namespace window_test;
using strings = std::vector<std::string>;

namespace {

class Messaging : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

// The worker's side of the cross-thread test: WM_USER calls back into the window named by wParam,
// WM_USER + 2 reports the thread the procedure runs on, and WM_DESTROY ends the worker's loop.
LRESULT worker_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER) {
    // Calls back into the sender's window while the sender waits in SendMessageW.
    auto back = reinterpret_cast<HWND>(wp);
    // The added 1000 shows that the reply passed through here: 7 from the sender's window becomes
    // 1007.
    return SendMessageW(back, WM_USER + 1, 0, 0) + 1000;
  }
  if (msg == WM_USER + 2) return static_cast<LRESULT>(GetCurrentThreadId());
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(h, msg, wp, lp);
}

TEST_F(Messaging, SendToAnotherThreadRunsThereAndAnswersNestedSends) {
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = worker_proc;
  wc.lpszClassName = u"TessWorkerWindow";
  RegisterClassExW(&wc);
  HWND mine = create("mine", WS_POPUP, {0, 0, 10, 10});
  // This handler runs while the test thread is itself inside SendMessageW. A thread waiting for a
  // reply must still serve sends that come in, or both threads would wait for each other.
  set_handler(mine, [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_USER + 1) return false;
    *r = static_cast<LRESULT>(GetCurrentThreadId() == 0 ? 0 : 7);
    return true;
  });
  std::promise<HWND> created;
  std::thread worker([&] {
    HWND w = CreateWindowExW(0, u"TessWorkerWindow", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                             nullptr);
    created.set_value(w);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  });
  HWND remote = created.get_future().get();
  ASSERT_NE(remote, nullptr);
  // The worker answers with its own thread id, which proves that the procedure did not run on the
  // caller's thread.
  EXPECT_NE(static_cast<DWORD>(SendMessageW(remote, WM_USER + 2, 0, 0)), GetCurrentThreadId());
  EXPECT_EQ(SendMessageW(remote, WM_USER, reinterpret_cast<WPARAM>(mine), 0), 1007);
  EXPECT_FALSE(DestroyWindow(remote));  // only its own thread may destroy it
  PostMessageW(remote, WM_CLOSE, 0, 0);
  worker.join();
  EXPECT_FALSE(IsWindow(remote));
}

TEST_F(Messaging, PostedMessagesHonourTheWindowFilterIncludingChildren) {
  HWND a = create("a", WS_POPUP, {0, 0, 10, 10});
  HWND a1 = create("a1", WS_CHILD, {0, 0, 5, 5}, a);
  HWND b = create("b", WS_POPUP, {0, 0, 10, 10});
  // The message for b is posted first, so the filtered loop must step over it, and not stop at it,
  // to reach the other two.
  PostMessageW(b, WM_USER, 0, 0);
  PostMessageW(a1, WM_USER, 1, 0);
  PostMessageW(a, WM_USER, 2, 0);
  MSG m;
  std::vector<WPARAM> got;
  while (PeekMessageW(&m, a, 0, 0, PM_REMOVE)) got.push_back(m.wParam);
  // Messages for the child a1 pass a filter on a, and the posting order is kept.
  EXPECT_EQ(got, (std::vector<WPARAM>{1, 2}));
  // Filtering leaves what it skips in the queue, so the message for b is still there.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, b);
}

TEST_F(Messaging, NestedModalLoopRepostsQuitForTheOuterLoop) {
  HWND w = create("w", WS_POPUP, {0, 0, 10, 10});
  strings trace;
  set_handler(w, [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    if (msg != WM_USER) return false;
    trace.push_back("handler " + std::to_string(wp));
    if (wp == 1) {
      // An inner modal loop, as a menu or dialog runs it.
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
      trace.push_back("inner quit " + std::to_string(m.wParam));
      // The inner GetMessageW has consumed the quit state. Without posting it again the outer loop
      // would wait forever.
      PostQuitMessage(static_cast<int>(m.wParam));
    } else if (wp == 2) {
      // Quit is a state of the queue and no ordinary posted message: it is reported once the
      // posted messages are used up, so message 3 is still handled before it.
      PostQuitMessage(9);
    }
    return true;
  });
  // All three are queued before the outer loop starts, so the loop nested in handler 1 finds 2 and
  // 3 waiting.
  PostMessageW(w, WM_USER, 1, 0);
  PostMessageW(w, WM_USER, 2, 0);
  PostMessageW(w, WM_USER, 3, 0);
  MSG m;
  int outer_code = -1;
  while (true) {
    BOOL r = GetMessageW(&m, nullptr, 0, 0);
    if (r == 0) {
      outer_code = static_cast<int>(m.wParam);
      break;
    }
    DispatchMessageW(&m);
  }
  // The inner loop handled 2 and 3 before the quit flag was seen.
  EXPECT_EQ(trace, (strings{"handler 1", "handler 2", "handler 3", "inner quit 9"}));
  EXPECT_EQ(outer_code, 9);
}

TEST_F(Messaging, TranslateMessageTurnsKeysIntoCharacters) {
  HWND w = create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 100, 100});
  // Key messages go to the focus window, so the handler sees nothing unless w has the focus.
  ASSERT_EQ(GetFocus(), w);
  std::u16string typed;
  set_handler(w, [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    if (msg == WM_CHAR) typed += static_cast<char16_t>(wp);
    return false;
  });
  tess::headless::key_press('H', {VK_SHIFT});
  tess::headless::key_press('I');
  tess::headless::key_press('1', {VK_SHIFT});
  tess::headless::key_press(VK_RETURN);
  tess::headless::key_press('C', {VK_CONTROL});
  tess::headless::run_until_idle();
  EXPECT_EQ(typed, u"Hi!\r\x03");
  // The high bit, 0x8000, means that the key is down; it is clear because key_press also released
  // the modifier.
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
}

TEST_F(Messaging, KeyStateFollowsTheMessagesTaken) {
  HWND w = create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 100, 100});
  (void)w;
  tess::headless::key_down(VK_CONTROL);
  // The async state changes as soon as the key is injected, while GetKeyState follows the messages
  // this thread has taken.
  EXPECT_NE(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
  EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);  // not taken from the queue yet
  tess::headless::run_until_idle();
  EXPECT_NE(GetKeyState(VK_CONTROL) & 0x8000, 0);
  EXPECT_NE(GetKeyState(VK_LCONTROL) & 0x8000, 0);  // the left-hand key goes with it
  tess::headless::key_up(VK_CONTROL);
  tess::headless::run_until_idle();
  EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
}

// Hooks of each kind.
HHOOK cbt_hook, callwnd_hook, mouse_hook, keyboard_hook;
strings hook_trace;
// Records window creation and refuses windows titled "veto". The handle in wParam is already valid
// at this point, so a "(no window)" suffix in the trace would mean that the hook ran too early.
LRESULT cbt_proc(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_CREATEWND) {
    auto* cbt = reinterpret_cast<CBT_CREATEWNDW*>(lp);
    // The title may be null, and building a string from null is undefined, so the pointer is
    // tested first.
    bool veto = cbt->lpcs->lpszName && std::u16string(cbt->lpcs->lpszName) == u"veto";
    hook_trace.push_back(std::string("create ") + (veto ? "veto" : "plain") +
                         (IsWindow(reinterpret_cast<HWND>(wp)) ? "" : " (no window)"));
    // A nonzero result cancels the creation, and CreateWindowExW then returns null.
    if (veto) return 1;
  }
  return CallNextHookEx(cbt_hook, code, wp, lp);
}
LRESULT callwnd_proc(int code, WPARAM wp, LPARAM lp) {
  auto* cwp = reinterpret_cast<CWPSTRUCT*>(lp);
  // Limited to WM_USER, since the many messages sent during creation and activation would
  // otherwise fill the trace.
  if (cwp->message == WM_USER) hook_trace.push_back("callwnd " + std::to_string(cwp->wParam));
  return CallNextHookEx(callwnd_hook, code, wp, lp);
}
// For a mouse hook wParam is the message id, and a nonzero result drops the message. Only the
// press is refused, so the release still arrives.
LRESULT mouse_proc(int code, WPARAM wp, LPARAM lp) {
  if (wp == WM_RBUTTONDOWN) return 1;  // swallowed
  return CallNextHookEx(mouse_hook, code, wp, lp);
}
// For a keyboard hook wParam is the virtual key. Both press and release of Q are dropped, as the
// test does not look at the direction.
LRESULT keyboard_proc(int code, WPARAM wp, LPARAM lp) {
  if (wp == 'Q' && code == HC_ACTION) return 1;
  return CallNextHookEx(keyboard_hook, code, wp, lp);
}

TEST_F(Messaging, EachHookKindSeesItsEventsAndCanRefuse) {
  hook_trace.clear();
  // Installed before w is created, so that its creation appears in the trace as "create plain".
  cbt_hook = SetWindowsHookExW(WH_CBT, cbt_proc, nullptr, GetCurrentThreadId());
  callwnd_hook = SetWindowsHookExW(WH_CALLWNDPROC, callwnd_proc, nullptr, 0);
  mouse_hook = SetWindowsHookExW(WH_MOUSE, mouse_proc, nullptr, 0);
  keyboard_hook = SetWindowsHookExW(WH_KEYBOARD, keyboard_proc, nullptr, 0);
  HWND w = create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 200, 200});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(
      CreateWindowExW(0, logging_class(), u"veto", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
      nullptr);
  SendMessageW(w, WM_USER, 5, 0);
  PostMessageW(w, WM_USER, 6, 0);  // posted messages bypass WH_CALLWNDPROC
  // The sent message 5 has been handled by now and is cleared away, while the posted 6 is still
  // queued. The USER entry expected below is therefore the posted one.
  log().clear();
  POINT inside{100, 100};
  tess::headless::click(tess::headless::button::right, inside);
  tess::headless::click(tess::headless::button::left, inside);
  tess::headless::key_press('Q');
  tess::headless::key_press('W');
  tess::headless::run_until_idle();
  EXPECT_EQ(hook_trace, (strings{"create plain", "create veto", "callwnd 5"}));
  // The single KEYDOWN belongs to W, because Q was swallowed, and RBUTTONUP stands without its
  // RBUTTONDOWN.
  EXPECT_EQ(filtered({"RBUTTONDOWN", "RBUTTONUP", "LBUTTONDOWN", "LBUTTONUP", "KEYDOWN", "USER"}),
            (strings{"w:USER", "w:RBUTTONUP", "w:LBUTTONDOWN", "w:LBUTTONUP", "w:KEYDOWN"}));
  for (HHOOK h : {cbt_hook, callwnd_hook, mouse_hook, keyboard_hook}) EXPECT_TRUE(UnhookWindowsHookEx(h));
}

TEST_F(Messaging, TimersFireOnTheDrivenClockAndCoalesce) {
  tess::headless::driven_clock clock;
  HWND w = create("w", WS_POPUP, {0, 0, 10, 10});
  std::vector<WPARAM> fired;
  set_handler(w, [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    if (msg == WM_TIMER) fired.push_back(wp);
    return false;
  });
  ASSERT_EQ(SetTimer(w, 7, 100, nullptr), 7u);
  ASSERT_EQ(SetTimer(w, 8, 250, nullptr), 8u);
  tess::headless::run_until_idle();
  EXPECT_TRUE(fired.empty());
  // One millisecond short of the first due time.
  clock.advance(99);
  tess::headless::run_until_idle();
  EXPECT_TRUE(fired.empty());
  clock.advance(1);
  tess::headless::run_until_idle();
  EXPECT_EQ(fired, (std::vector<WPARAM>{7}));
  fired.clear();
  clock.advance(1000);  // ten intervals of 7 and four of 8 passed: one message each
  tess::headless::run_until_idle();
  // Only the number is checked, which leaves the order of the two timers open.
  EXPECT_EQ(fired.size(), 2u);
  fired.clear();
  // Restarting a timer moves its next due time.
  SetTimer(w, 7, 100, nullptr);
  KillTimer(w, 8);
  clock.advance(60);
  // Counting from the restart above, the timer was due at 100. Setting it again at 60 moves that
  // to 160, so nothing fires at 120 and it fires at 160.
  SetTimer(w, 7, 100, nullptr);
  clock.advance(60);
  tess::headless::run_until_idle();
  EXPECT_TRUE(fired.empty());
  clock.advance(40);
  tess::headless::run_until_idle();
  EXPECT_EQ(fired, (std::vector<WPARAM>{7}));
  EXPECT_TRUE(KillTimer(w, 7));
  // The first KillTimer removed it, so the second finds nothing and fails.
  EXPECT_FALSE(KillTimer(w, 7));
}

std::vector<UINT_PTR> thread_timer_calls;
void thread_timer_proc(HWND hwnd, UINT msg, UINT_PTR id, DWORD) {
  // A timer without a window passes a null handle, so only calls of that form are recorded.
  if (hwnd == nullptr && msg == WM_TIMER) thread_timer_calls.push_back(id);
}

TEST_F(Messaging, ThreadTimerWithProcedureRunsThroughDispatch) {
  tess::headless::driven_clock clock;
  thread_timer_calls.clear();
  // Without a window the id argument is ignored and the system picks one, which the return value
  // reports.
  UINT_PTR id = SetTimer(nullptr, 0, 50, thread_timer_proc);
  ASSERT_NE(id, 0u);
  EXPECT_NE(SetTimer(nullptr, 0, 50, thread_timer_proc), id);  // a second one gets its own id
  // Removes the second timer, which relies on ids being given out consecutively. If it stayed, its
  // id would show up among the calls below.
  KillTimer(nullptr, id + 1);
  clock.advance(50);
  tess::headless::run_until_idle();
  EXPECT_EQ(thread_timer_calls, (std::vector<UINT_PTR>{id}));
  KillTimer(nullptr, id);
}

// Adds 1 to wParam on the way in and multiplies the result by 10 on the way out, so both the trace
// and the result show how many subclasses a message passed through. ref points to the trace of the
// test.
LRESULT upper_subclass(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR ref) {
  if (msg == WM_USER) {
    reinterpret_cast<strings*>(ref)->push_back("subclass " + std::to_string(id));
    // DefSubclassProc must still find the next procedure after this one has left the chain.
    if (id == 2) RemoveWindowSubclass(h, upper_subclass, id);  // removing itself mid-call
    return DefSubclassProc(h, msg, wp + 1, lp) * 10;
  }
  return DefSubclassProc(h, msg, wp, lp);
}

TEST_F(Messaging, SubclassesRunNewestFirstAndMayRemoveThemselves) {
  HWND w = create("w", WS_POPUP, {0, 0, 10, 10});
  strings trace;
  set_handler(w, [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT* r) {
    if (msg != WM_USER) return false;
    trace.push_back("window " + std::to_string(wp));
    *r = 1;
    return true;
  });
  ASSERT_TRUE(SetWindowSubclass(w, upper_subclass, 1, reinterpret_cast<DWORD_PTR>(&trace)));
  ASSERT_TRUE(SetWindowSubclass(w, upper_subclass, 2, reinterpret_cast<DWORD_PTR>(&trace)));
  // Subclass 2 passes on 1, subclass 1 passes on 2, and the window returns 1, which becomes 10 and
  // then 100. On the second send only subclass 1 is left: the window sees 1 and the result is 10.
  EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 100);
  EXPECT_EQ(trace, (strings{"subclass 2", "subclass 1", "window 2"}));
  trace.clear();
  EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 10);
  EXPECT_EQ(trace, (strings{"subclass 1", "window 1"}));
}

}  // namespace

namespace {

int forged_calls = 0;
void forged_timer_proc(HWND, UINT, UINT_PTR, DWORD) { ++forged_calls; }

TEST_F(Messaging, PostedTimerMessageCannotNameAnyProcedure) {
  HWND w = create("w", WS_POPUP, {0, 0, 10, 10});
  forged_calls = 0;
  // WM_TIMER carries the procedure's address in lParam. No timer 5 exists yet, so dispatching this
  // message must not call it; the real timer below uses the same id and procedure.
  PostMessageW(w, WM_TIMER, 5, reinterpret_cast<LPARAM>(&forged_timer_proc));
  tess::headless::run_until_idle();
  EXPECT_EQ(forged_calls, 0);
  // The same procedure is called for a real timer.
  tess::headless::driven_clock clock;
  SetTimer(w, 5, 10, forged_timer_proc);
  clock.advance(10);
  tess::headless::run_until_idle();
  EXPECT_EQ(forged_calls, 1);
}

}  // namespace

namespace {

TEST_F(Messaging, BroadcastSkipsAThreadThatTakesNoMessages) {
  HWND here = create("here", WS_POPUP, {0, 0, 10, 10});
  std::promise<HWND> made;
  std::promise<void> release;
  std::thread stuck([&] {
    made.set_value(CreateWindowExW(0, logging_class(), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                   nullptr, nullptr));
    // The release comes only after the broadcast has returned, so a broadcast that waited for this
    // thread without limit would never finish.
    release.get_future().wait();  // never looks at its queue while the broadcast runs
  });
  HWND there = made.get_future().get();
  log().clear();
  tess::headless::set_hung_thread_time(20);
  SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0);
  EXPECT_EQ(filtered({"SETTINGCHANGE"}), (strings{"here:SETTINGCHANGE"}));
  release.set_value();
  stuck.join();
  // Windows end with the thread that owns them.
  EXPECT_FALSE(IsWindow(there));
  (void)here;
}

// A display's thread never waits on a window's thread: its broadcasts and DPI changes go to a
// thread that takes no messages now (waiting, maybe, on the display's input) without holding it,
// and reach that thread's window in order once it takes them.
TEST_F(Messaging, ADisplaysThreadHandsItsBroadcastsAndDpiChangesToTheWindowsThreads) {
  std::promise<HWND> made;
  std::promise<void> release;
  std::thread waiting([&] {
    made.set_value(create("there", WS_POPUP, {0, 0, 100, 100}));
    release.get_future().wait();
    MSG m{};
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  });
  HWND there = made.get_future().get();
  log().clear();
  // std::launch::async forces a real thread; a deferred task would not start during wait_for.
  auto display = std::async(std::launch::async, [] {
    tess::winsys::detail::never_wait_on_window_threads();
    SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0);
    // 144 is 150% of the standard 96 DPI, a real change that the window has to be told about.
    tess::headless::set_monitor_dpi(0, 144);
  });
  // The limit turns a deadlock into a failed check. The window's thread is released afterwards in
  // either case, so both threads can finish.
  const bool went_on = display.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  release.set_value();
  waiting.join();
  display.wait();
  EXPECT_TRUE(went_on) << "the display's thread waited for the window's";
  EXPECT_EQ(filtered({"SETTINGCHANGE", "DPICHANGED"}), (strings{"there:SETTINGCHANGE", "there:DPICHANGED"}));
  EXPECT_FALSE(IsWindow(there));  // gone with its thread
}

// A thread that made a window and never looks at its queue (a pool thread that lays out a page
// off screen) destroys it: a message another thread sent to it meanwhile is answered with 0
// then, not when the thread ends.
TEST_F(Messaging, DestroyingAWindowAnswersWhatWasSentToItAndNeverTaken) {
  std::promise<HWND> made;
  std::promise<void> answered;
  std::thread owner([&] {
    HWND w = CreateWindowExW(0, logging_class(), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                             nullptr);
    made.set_value(w);
    // Watches this thread's own queue without taking anything from it, so the window is destroyed
    // while the send is certainly pending. The lock is dropped after every look, which lets the
    // sender add its message.
    const auto queue = tess::winsys::detail::state().threads.lock()->at(GetCurrentThreadId());
    while (queue->data.lock()->incoming.empty()) std::this_thread::yield();
    DestroyWindow(w);
    // Keeping the thread alive rules out that the answer comes from its ending.
    answered.get_future().wait();  // alive until the sender has its answer
  });
  HWND there = made.get_future().get();
  auto sent = std::async(std::launch::async, [&] { return SendMessageW(there, WM_USER, 0, 0); });
  const bool returned = sent.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  answered.set_value();
  owner.join();
  // Checked only after the join, because leaving the test with a joinable std::thread would
  // terminate the program.
  ASSERT_TRUE(returned);
  EXPECT_EQ(sent.get(), 0);
  EXPECT_FALSE(IsWindow(there));
}

}  // namespace
