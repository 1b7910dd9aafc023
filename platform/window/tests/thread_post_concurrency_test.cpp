// Thread messages posted from many threads at once reach the receiving thread complete and in
// each sender's order, also when a sender mixes them with messages to one of the receiver's
// windows, and a receiver blocked in GetMessageW is always woken. Run under ThreadSanitizer by
// CI (label "sanitize"); a lost wake-up shows as a test that never ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/base/thread.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"

namespace {

LRESULT plain_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

HWND create_message_window() {
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = &plain_proc;
    wc.lpszClassName = u"TessThreadPostTest";
    return RegisterClassExW(&wc);
  }();
  if (atom == 0) return nullptr;
  return CreateWindowExW(0, u"TessThreadPostTest", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                         nullptr);
}

}  // namespace

TEST(ThreadPostConcurrency, EverySendersMessagesArriveOnceAndInOrder) {
  constexpr int senders = 6, per_sender = 3000;
  std::atomic<DWORD> receiver_id{0};
  std::atomic<HWND> window{nullptr};
  std::binary_semaphore receiver_ready{0};
  std::vector<int> next(senders, 0);
  int received = 0, out_of_order = 0, wrong_kind = 0;
  std::thread receiver([&] {
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists from here on
    window = create_message_window();
    receiver_id = GetCurrentThreadId();
    receiver_ready.release();
    while (received < senders * per_sender && GetMessageW(&m, nullptr, 0, 0) > 0) {
      if (m.message != WM_APP + 1) continue;
      const auto sender = static_cast<int>(m.wParam);
      const auto seq = static_cast<int>(m.lParam);
      // Even numbers go as thread messages, odd ones to the window.
      if ((m.hwnd == nullptr) != (seq % 2 == 0)) ++wrong_kind;
      if (seq != next[sender]) ++out_of_order;
      next[sender] = seq + 1;
      ++received;
    }
    DestroyWindow(window);
  });
  receiver_ready.acquire();
  ASSERT_NE(window.load(), nullptr);
  std::vector<std::thread> posters;
  for (int s = 0; s < senders; ++s)
    posters.emplace_back([&, s] {
      for (int i = 0; i < per_sender; ++i) {
        const BOOL ok = i % 2 == 0 ? PostThreadMessageW(receiver_id, WM_APP + 1, WPARAM(s), LPARAM(i))
                                   : PostMessageW(window, WM_APP + 1, WPARAM(s), LPARAM(i));
        ASSERT_TRUE(ok);
      }
    });
  for (auto& p : posters) p.join();
  receiver.join();
  EXPECT_EQ(received, senders * per_sender);
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(wrong_kind, 0);
  for (int n : next) EXPECT_EQ(n, per_sender);
}

TEST(ThreadPostConcurrency, AReceiverBlockedInGetMessageIsWokenByEveryPost) {
  constexpr int rounds = 4000;
  const DWORD main_id = GetCurrentThreadId();
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  std::atomic<DWORD> partner_id{0};
  std::thread partner([&] {
    MSG pm;
    PeekMessageW(&pm, nullptr, 0, 0, PM_NOREMOVE);
    partner_id = GetCurrentThreadId();
    PostThreadMessageW(main_id, WM_APP + 2, 0, 0);  // ready
    // Each ball goes straight back; the two threads block in turn.
    while (GetMessageW(&pm, nullptr, 0, 0) > 0)
      if (pm.message == WM_APP + 3) PostThreadMessageW(main_id, WM_APP + 3, pm.wParam + 1, 0);
  });
  ASSERT_EQ(GetMessageW(&m, nullptr, WM_APP + 2, WM_APP + 2), TRUE);
  WPARAM ball = 0;
  for (int i = 0; i < rounds; ++i) {
    ASSERT_TRUE(PostThreadMessageW(partner_id, WM_APP + 3, ball, 0));
    ASSERT_EQ(GetMessageW(&m, nullptr, WM_APP + 3, WM_APP + 3), TRUE);
    EXPECT_EQ(m.wParam, ball + 1);
    ball = m.wParam;
  }
  PostThreadMessageW(partner_id, WM_QUIT, 0, 0);
  partner.join();
}

TEST(ThreadPostConcurrency, PostsToAThreadThatEndedFailEvenRightAfterPostingToIt) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<DWORD> id{0};
    std::binary_semaphore posted{0}, ready{0};
    std::thread target([&] {
      MSG m;
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
      id = GetCurrentThreadId();
      ready.release();
      posted.acquire();
    });
    ready.acquire();
    ASSERT_TRUE(PostThreadMessageW(id, WM_APP + 4, 0, 0));
    posted.release();
    target.join();
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(id, WM_APP + 4, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_THREAD_ID));
  }
}
