/*
 * These tests cover registered message numbers, atoms, the queue of a thread and the WH_GETMESSAGE
 * hooks, all without creating a window. Queue tests post to their own thread and read back with
 * PeekMessageW or GetMessageW. That queue outlives a single test, so they drain it first. One test
 * loads a shared library and calls into it, to show that the program and the module use the same
 * name table and the same queues.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/base/thread.hpp"
#include "platform/window/atoms.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/messages.hpp"

namespace {

// Removes and returns the numbers of all messages that pass the filter, in queue order, without
// waiting. A range of 0 to 0 means every message.
std::vector<UINT> drain_messages(HWND filter = nullptr, UINT lo = 0, UINT hi = 0) {
  std::vector<UINT> got;
  MSG m;
  while (PeekMessageW(&m, filter, lo, hi, PM_REMOVE)) got.push_back(m.message);
  return got;
}

TEST(RegisteredMessages, SameNameGivesSameNumberIgnoringCase) {
  UINT a = RegisterWindowMessageW(u"Tess.Test.Message");
  UINT b = RegisterWindowMessageW(u"TESS.TEST.MESSAGE");
  UINT c = RegisterWindowMessageW(u"Tess.Test.Other");
  // Registered messages take their numbers from 0xC000 to 0xFFFF, apart from WM_USER and WM_APP
  // numbers.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
  // One character more than the 255 a name may have; like an empty or null name it gives 0.
  EXPECT_EQ(RegisterWindowMessageW(std::u16string(256, u'x').c_str()), 0u);
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST(RegisteredMessages, SharedLibraryWithItsOwnCopySeesTheSameTables) {
  void* module = dlopen(TESS_WINDOW_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto reg = reinterpret_cast<UINT (*)(const char16_t*)>(dlsym(module, "module_register_message"));
  auto post = reinterpret_cast<BOOL (*)(DWORD, UINT)>(dlsym(module, "module_post_thread_message"));
  ASSERT_NE(reg, nullptr);
  ASSERT_NE(post, nullptr);
  UINT here = RegisterWindowMessageW(u"Tess.Shared.Across.Modules");
  EXPECT_EQ(reg(u"tess.shared.across.modules"), here);
  // The queue created here is the one the module posts to.
  MSG m;
  // A thread has no queue until it first asks for messages, and posting to it fails before that.
  // This peek creates the queue and removes nothing.
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  ASSERT_TRUE(post(GetCurrentThreadId(), here));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, here);
  // The module always posts with a wParam of 7, so this message is the one it sent.
  EXPECT_EQ(m.wParam, 7u);
  dlclose(module);
}

TEST(Atoms, StringAtomsAreCaseInsensitiveAndReferenceCounted) {
  ATOM a = AddAtomW(u"Tess Atom");
  ASSERT_GE(a, 0xC000);
  // Adding the same name again returns the same atom and counts a second reference, which is why
  // two deletes are needed below.
  EXPECT_EQ(AddAtomW(u"tess atom"), a);
  EXPECT_EQ(FindAtomW(u"TESS ATOM"), a);
  WCHAR buf[64];
  EXPECT_EQ(GetAtomNameW(a, buf, 64), 9u);
  EXPECT_EQ(std::u16string(buf), u"Tess Atom");  // the first spelling is kept
  // Room for 5 characters holds 4 and the terminator; the returned length leaves the terminator
  // out.
  EXPECT_EQ(GetAtomNameW(a, buf, 5), 4u);        // truncated, terminated
  EXPECT_EQ(std::u16string(buf), u"Tess");
  EXPECT_EQ(DeleteAtomW(a), 0);
  EXPECT_EQ(FindAtomW(u"Tess Atom"), a);  // one reference left
  EXPECT_EQ(DeleteAtomW(a), 0);
  EXPECT_EQ(FindAtomW(u"Tess Atom"), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // DeleteAtomW returns 0 on success and the atom itself on failure.
  EXPECT_EQ(DeleteAtomW(a), a);  // no longer there
}

TEST(Atoms, IntegerAtomsAndLimits) {
  struct row {
    const char16_t* name;
    ATOM expected;
  };
  // "#N" stands for the integer N from 1 to 0xBFFF, which is 49151. Zero and 49152, where string
  // atoms begin, are refused. The expected value 1 is only a marker for "some string atom".
  for (auto r :
       {row{u"#123", 123}, row{u"#49151", 0xBFFF}, row{u"#49152", 0}, row{u"#0", 0}, row{u"#12a", 1}}) {
    ATOM got = AddAtomW(r.name);
    if (r.expected == 1) {
      EXPECT_GE(got, 0xC000) << "a '#' name with letters is a string atom";
    } else {
      EXPECT_EQ(got, r.expected) << std::string(r.name, r.name + std::char_traits<char16_t>::length(r.name));
    }
  }
  // The number is passed in place of a string pointer, and no table entry is needed; its name is
  // made from the number as "#77".
  EXPECT_EQ(AddAtomW(MAKEINTATOM(77)), 77);
  WCHAR buf[16];
  ASSERT_EQ(GetAtomNameW(77, buf, 16), 3u);
  EXPECT_EQ(std::u16string(buf), u"#77");
  EXPECT_NE(AddAtomW(std::u16string(255, u'a').c_str()), 0);
  EXPECT_EQ(AddAtomW(std::u16string(256, u'a').c_str()), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Global and local tables are separate.
  ATOM g = GlobalAddAtomW(u"Only Global");
  EXPECT_NE(g, 0);
  EXPECT_EQ(FindAtomW(u"Only Global"), 0);
  EXPECT_EQ(GlobalFindAtomW(u"only global"), g);
  EXPECT_EQ(GlobalDeleteAtomW(g), 0);
}

TEST(ThreadQueue, PostToThreadWithoutQueueFails) {
  std::atomic<DWORD> tid{0};
  std::thread t([&] { tid = static_cast<DWORD>(gettid()); });
  // The thread never asked for messages and has ended, so its id has no queue to post to.
  t.join();
  EXPECT_FALSE(PostThreadMessageW(tid, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(ThreadQueue, FiltersAndNoRemoveKeepOrder) {
  drain_messages();
  DWORD me = GetCurrentThreadId();
  for (UINT m : {WM_USER + 1, WM_APP + 1, WM_USER + 2, WM_APP + 2})
    ASSERT_TRUE(PostThreadMessageW(me, m, 0, 0));
  MSG m;
  // The peek skips WM_USER + 1, which is ahead in the queue but outside the range, and leaves what
  // it finds for the next call.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_APP, WM_APP + 10, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_APP + 1);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));
  EXPECT_EQ(m.message, WM_APP + 1);
  EXPECT_EQ(drain_messages(nullptr, WM_USER, WM_USER + 10), (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  // Thread messages only.
  EXPECT_EQ(drain_messages(reinterpret_cast<HWND>(-1)), (std::vector<UINT>{WM_APP + 2}));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(ThreadQueue, QuitComesAfterPostedMessagesAndIgnoresTheFilter) {
  drain_messages();
  // Quitting sets a flag on the queue and does not add a message, so WM_USER, posted later, still
  // comes out first.
  PostQuitMessage(3);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  // GetMessageW returns FALSE for WM_QUIT, and delivers it although the range allows only WM_APP.
  EXPECT_EQ(GetMessageW(&m, nullptr, WM_APP, WM_APP), FALSE);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // the quit flag is cleared
}

TEST(ThreadQueue, GetMessageWaitsForAnotherThreadsPost) {
  drain_messages();
  DWORD me = GetCurrentThreadId();
  // The drain above has already created this thread's queue, so the post succeeds whether it comes
  // before or during the wait.
  std::thread poster([me] { PostThreadMessageW(me, WM_APP + 5, 42, 0); });
  MSG m;
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, WM_APP + 5);
  EXPECT_EQ(m.wParam, 42u);
  poster.join();
}

// Records what the WH_GETMESSAGE hooks see; the newest hook runs first and passes on.
std::vector<std::string> hook_log;
// A hook procedure gets no context argument, so the handle it passes on and the log have to be
// globals.
HHOOK first_hook, second_hook;
// For WH_GETMESSAGE, wp tells whether the message is being removed or only looked at, and lp
// points to the message itself.
LRESULT first_hook_proc(int code, WPARAM wp, LPARAM lp) {
  auto* m = reinterpret_cast<MSG*>(lp);
  hook_log.push_back("first " + std::to_string(m->message - WM_APP) +
                     (wp == PM_REMOVE ? " removed" : " peeked"));
  return CallNextHookEx(first_hook, code, wp, lp);
}
LRESULT second_hook_proc(int code, WPARAM wp, LPARAM lp) {
  auto* m = reinterpret_cast<MSG*>(lp);
  hook_log.push_back("second " + std::to_string(m->message - WM_APP));
  m->wParam = 99;                                // a hook may change the message
  return CallNextHookEx(nullptr, code, wp, lp);  // the chain goes on without the handle too
}

TEST(Hooks, GetMessageHooksRunNewestFirstAndSeeRemoval) {
  drain_messages();
  hook_log.clear();
  first_hook = SetWindowsHookExW(WH_GETMESSAGE, first_hook_proc, nullptr, GetCurrentThreadId());
  second_hook = SetWindowsHookExW(WH_GETMESSAGE, second_hook_proc, nullptr, 0);
  ASSERT_NE(first_hook, nullptr);
  ASSERT_NE(second_hook, nullptr);
  PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 0, 0);
  MSG m;
  // Looking without removing runs the hooks as well, so one message leaves four entries in the
  // log.
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  // The second hook wrote 99 into the message after it was posted with 0, and the caller sees the
  // change.
  EXPECT_EQ(m.wParam, 99u);
  EXPECT_EQ(hook_log,
            (std::vector<std::string>{"second 1", "first 1 peeked", "second 1", "first 1 removed"}));
  EXPECT_TRUE(UnhookWindowsHookEx(second_hook));
  // A hook can be removed once; the handle is invalid afterwards.
  EXPECT_FALSE(UnhookWindowsHookEx(second_hook));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
  hook_log.clear();
  PostThreadMessageW(GetCurrentThreadId(), WM_APP + 2, 0, 0);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(hook_log, (std::vector<std::string>{"first 2 removed"}));
  EXPECT_TRUE(UnhookWindowsHookEx(first_hook));
  EXPECT_EQ(SetWindowsHookExW(99, first_hook_proc, nullptr, 0), nullptr);
}

}  // namespace

namespace {

TEST(Atoms, NarrowNamesAreUtf8CutAtCharacterBoundaries) {
  ATOM a = AddAtomW(u"Grüße");
  char buf[16];
  // Five characters take 7 bytes, as "ü" and "ß" need two each.
  EXPECT_EQ(GetAtomNameA(a, buf, 16), 7u);
  EXPECT_EQ(std::string(buf), "Grüße");
  // Room for 4 bytes leaves 3 before the terminator. "Grü" would need 4, so the cut goes back to
  // 2.
  EXPECT_EQ(GetAtomNameA(a, buf, 4), 2u);  // "Gr" and not half of "ü"
  EXPECT_EQ(std::string(buf), "Gr");
  DeleteAtomW(a);
}

}  // namespace
