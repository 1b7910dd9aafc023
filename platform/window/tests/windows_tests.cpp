/*
 * Checks window functions against the exact messages a window receives and the state left behind.
 * Windows come from the helpers in test_support.hpp, which log messages as "name:MESSAGE", so a
 * test can compare the whole log or a filtered part of it. A handler attached to a window returns
 * true when it has answered the message itself and false to let normal handling go on. Monitors,
 * clicks and key presses come from the headless display, and posted messages and input take effect
 * once run_until_idle pumps the queue. Log and display setup are shared between tests, so the
 * fixture resets them.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/window/atoms.hpp"
#include "platform/window/input.hpp"
#include "test_support.hpp"

using namespace window_test;
using strings = std::vector<std::string>;

namespace {

// Resets on both sides of each test, so that a test that stops early at an ASSERT still leaves
// nothing behind for the next one.
class Windows : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

// The first comparison takes the whole log, so an extra message fails the test just as an absent
// one does. The window is created without WS_VISIBLE, hence no showing or activation messages.
TEST_F(Windows, CreationSendsItsMessagesInOrder) {
  HWND w = create("top", WS_OVERLAPPEDWINDOW, {10, 20, 410, 320});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(log(), (strings{"top:GETMINMAXINFO", "top:NCCREATE", "top:NCCALCSIZE", "top:CREATE", "top:SIZE",
                            "top:MOVE"}));
  // Without this the top window's own creation messages would pass the filter below and come
  // before the child's.
  log().clear();
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {5, 5, 50, 50}, w);
  ASSERT_NE(child, nullptr);
  // Children get no WM_GETMINMAXINFO; the parent hears of the new child.
  EXPECT_EQ(filtered({"GETMINMAXINFO", "NCCREATE", "CREATE", "SIZE", "MOVE", "PARENTNOTIFY", "SHOWWINDOW"}),
            (strings{"child:NCCREATE", "child:CREATE", "child:SIZE", "child:MOVE", "top:PARENTNOTIFY",
                     "child:SHOWWINDOW"}));
}

// A window left to the system takes three quarters of the work area at 96 DPI, grown with the
// DPI, and the cascade keeps it inside the work area.
TEST_F(Windows, DefaultSizeGrowsWithTheDpiAndStaysInTheWorkArea) {
  // The work area is 1280 x 1000, so three quarters is 960 x 750 at 96 DPI. At 120 DPI that grows
  // by 1.25 to 1200 x 937.5, rounded to 938. At 144 DPI it would be 1440 x 1125, which is cut to
  // the full work area.
  struct row {
    UINT dpi;
    SIZE size;  // outer size
  } const rows[] = {{96, {960, 750}}, {120, {1200, 938}}, {144, {1280, 1000}}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.dpi);
    // The cascade position depends on how many top-level windows exist, so each DPI has to start
    // from a fresh state.
    reset();
    // The monitor is 1024 high but its work area ends at 1000, so the bottom check below tells the
    // two apart.
    tess::headless::set_monitors({{{0, 0, 1280, 1024}, {0, 0, 1280, 1000}, r.dpi}});
    // The second window is moved 26 pixels right and down. At 120 DPI it still fits, since 80 and
    // 62 pixels are free; at 144 DPI nothing is free and it is pushed back to the corner.
    for (int i = 0; i < 2; ++i) {  // the second one cascades
      HWND w = CreateWindowExW(0, logging_class(), u"w", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(w, nullptr);
      RECT rect{};
      GetWindowRect(w, &rect);
      EXPECT_EQ(rect.right - rect.left, r.size.cx);
      EXPECT_EQ(rect.bottom - rect.top, r.size.cy);
      EXPECT_GE(rect.left, 0);
      EXPECT_GE(rect.top, 0);
      EXPECT_LE(rect.right, 1280);
      EXPECT_LE(rect.bottom, 1000);
    }
  }
}

// Creation holds WS_VISIBLE back and ends with ShowWindow, so showing comes after WM_CREATE and
// WM_SIZE. Activation and focus fall between WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED because
// they are part of the same position change.
TEST_F(Windows, VisibleTopLevelWindowIsShownAndActivatedAfterCreation) {
  HWND w = create("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {10, 20, 410, 320});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(filtered({"CREATE", "SIZE", "SHOWWINDOW", "WINDOWPOSCHANGING", "ACTIVATEAPP", "NCACTIVATE",
                      "ACTIVATE", "SETFOCUS", "WINDOWPOSCHANGED"}),
            (strings{"top:CREATE", "top:SIZE", "top:SHOWWINDOW", "top:WINDOWPOSCHANGING", "top:ACTIVATEAPP",
                     "top:NCACTIVATE", "top:ACTIVATE", "top:SETFOCUS", "top:WINDOWPOSCHANGED"}));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(GetForegroundWindow(), w);
  EXPECT_EQ(GetActiveWindow(), w);
  EXPECT_EQ(GetFocus(), w);
}

// Expects the owned window to be finished completely before the owner hears anything. Then
// WM_DESTROY runs from parent to children and WM_NCDESTROY from the deepest child back up, so a
// parent still has its record when its children go.
TEST_F(Windows, DestructionGoesOwnedFirstThenParentDownAndBackUp) {
  HWND top = create("top", WS_OVERLAPPEDWINDOW, {0, 0, 300, 300});
  HWND child = create("child", WS_CHILD, {0, 0, 100, 100}, top);
  HWND grandchild = create("grandchild", WS_CHILD, {0, 0, 10, 10}, child);
  // With no WS_CHILD in the style, the window passed as parent becomes the owner, which is what
  // the next check confirms.
  HWND owned = create("owned", WS_POPUP, {0, 0, 50, 50}, top);
  ASSERT_EQ(GetWindow(owned, GW_OWNER), top);
  ASSERT_EQ(GetParent(grandchild), child);
  log().clear();
  ASSERT_TRUE(DestroyWindow(top));
  EXPECT_EQ(filtered({"DESTROY", "NCDESTROY"}),
            (strings{"owned:DESTROY", "owned:NCDESTROY", "top:DESTROY", "child:DESTROY", "grandchild:DESTROY",
                     "grandchild:NCDESTROY", "child:NCDESTROY", "top:NCDESTROY"}));
  for (HWND h : {top, child, grandchild, owned}) EXPECT_FALSE(IsWindow(h));
  // The handle is no longer in the table, so a second call fails with an error instead of
  // repeating the messages.
  EXPECT_FALSE(DestroyWindow(top));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// The handler runs on the stack of the very window it destroys, so dispatch has to survive the
// record leaving the table and still hand back the handler's result.
TEST_F(Windows, WindowMayDestroyItselfInsideItsOwnHandler) {
  HWND w = create("self", WS_OVERLAPPEDWINDOW, {0, 0, 100, 100});
  HWND child = create("child", WS_CHILD, {0, 0, 10, 10}, w);
  // Starts at a value the lookup cannot give for a dead window, so the 0 expected later proves
  // that the handler went past DestroyWindow.
  LONG_PTR after = -1;
  set_handler(w, [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_USER) return false;
    DestroyWindow(h);
    // The record is gone for everyone, but this call still returns normally.
    after = GetWindowLongPtrW(h, GWLP_USERDATA);
    *r = 5;
    return true;
  });
  EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 5);
  EXPECT_EQ(after, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(IsWindow(child));
  // A dead handle makes the send return 0 at once; the handler's 5 no longer appears.
  EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 0);
}

// Two ways for a window to refuse its creation. An answer of -1 to WM_CREATE goes through
// DestroyWindow and gives both destroy messages; FALSE to WM_NCCREATE ends earlier, so WM_CREATE
// is not sent and WM_NCDESTROY alone closes the window's life.
TEST_F(Windows, CreateFailsWhenCreateAnswersMinusOne) {
  // The handler is tied to the name because the messages it must answer arrive before create
  // returns a handle.
  set_handler_by_name("refuses", [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_CREATE) return false;
    *r = -1;
    return true;
  });
  EXPECT_EQ(create("refuses", WS_OVERLAPPEDWINDOW, {0, 0, 10, 10}), nullptr);
  EXPECT_EQ(filtered({"CREATE", "DESTROY", "NCDESTROY"}),
            (strings{"refuses:CREATE", "refuses:DESTROY", "refuses:NCDESTROY"}));
  set_handler_by_name("nonc", [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_NCCREATE) return false;
    *r = FALSE;
    return true;
  });
  log().clear();
  EXPECT_EQ(create("nonc", WS_OVERLAPPEDWINDOW, {0, 0, 10, 10}), nullptr);
  EXPECT_EQ(filtered({"CREATE", "NCCREATE", "NCDESTROY"}), (strings{"nonc:NCCREATE", "nonc:NCDESTROY"}));
}

// A throwing handler must not unwind through SendMessageW or the message loop. The call gives 0
// and the text of the exception goes to the reporter, for sent and posted messages alike.
TEST_F(Windows, ExceptionsStopAtTheDispatchBoundary) {
  // Static, so that the reporter lambda can reach it without a capture.
  static std::string reported;
  tess::set_window_exception_reporter([](const char* what) { reported = what; });
  HWND w = create("thrower", WS_OVERLAPPEDWINDOW, {0, 0, 10, 10});
  set_handler(w, [](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) -> bool {
    if (msg == WM_USER) throw std::runtime_error("boom");
    return false;
  });
  EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 0);
  EXPECT_NE(reported.find("boom"), std::string::npos);
  PostMessageW(w, WM_USER, 0, 0);
  // Forgets the report of the sent message, so that the second check can succeed through the
  // posted one alone. The posted message is still waiting in the queue at this point.
  reported.clear();
  tess::headless::run_until_idle();
  EXPECT_NE(reported.find("boom"), std::string::npos);
  // The reporter is global state; taking it out keeps later tests from writing into this test's
  // string.
  tess::set_window_exception_reporter(nullptr);
}

LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// Follows one class through its life: registered, refused as a duplicate, found by name and atom,
// kept while a window uses it, then removed.
TEST_F(Windows, ClassRegistrationRules) {
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = u"Tess.Class.Rules";
  wc.cbWndExtra = 16;
  ATOM atom = RegisterClassExW(&wc);
  ASSERT_NE(atom, 0);
  // Class names are compared in lower case, so this spelling is the same class and must be
  // refused.
  wc.lpszClassName = u"TESS.CLASS.RULES";
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  WNDCLASSEXW info{};
  // The call returns the class atom as its true value, so the result can be compared with what
  // registration gave.
  EXPECT_EQ(GetClassInfoExW(nullptr, u"tess.class.rules", &info), atom);
  EXPECT_EQ(info.cbWndExtra, 16);
  HWND w = CreateWindowExW(0, MAKEINTATOM(atom), u"title", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(w, nullptr);
  WCHAR name[64];
  // The count leaves out the terminator: "Tess.Class.Rules" has 16 characters. The spelling of the
  // first registration comes back, not the lowered key.
  EXPECT_EQ(GetClassNameW(w, name, 64), 16);
  EXPECT_EQ(std::u16string(name), u"Tess.Class.Rules");
  EXPECT_EQ(GetWindowTextW(w, name, 64), 5);
  EXPECT_EQ(std::u16string(name), u"title");
  EXPECT_FALSE(UnregisterClassW(u"Tess.Class.Rules", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  // Unregistering is refused while the class counts a window, so the window has to go first.
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClassW(u"Tess.Class.Rules", nullptr));
  EXPECT_EQ(CreateWindowExW(0, u"Tess.Class.Rules", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

// Fails the test if either text message reaches the window, which proves that the text was read
// from the kept copy.
LRESULT answers_another_text(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_GETTEXT || m == WM_GETTEXTLENGTH) ADD_FAILURE() << "a message asked for the text";
  return DefWindowProcW(h, m, w, l);
}

TEST_F(Windows, TheKeptTextIsReadWithoutAMessageAndCutToTheBuffer) {
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = answers_another_text;
  wc.lpszClassName = u"Tess.Class.KeptText";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND w = CreateWindowExW(0, u"Tess.Class.KeptText", u"a title", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // Exactly "a title", 7 characters, and its terminator. With a size of 4 the copy is cut to 3
  // characters so that the terminator still fits.
  WCHAR text[8];
  EXPECT_EQ(InternalGetWindowText(w, text, 8), 7);
  EXPECT_EQ(std::u16string(text), u"a title");
  EXPECT_EQ(InternalGetWindowText(w, text, 4), 3);
  EXPECT_EQ(std::u16string(text), u"a t");
  DestroyWindow(w);
  // The buffer still holds "a t" here, so the empty string expected next shows that a dead handle
  // clears the buffer and does more than return 0.
  EXPECT_EQ(InternalGetWindowText(w, text, 8), 0);
  EXPECT_EQ(std::u16string(text), u"");
  UnregisterClassW(u"Tess.Class.KeptText", nullptr);
}

// This and the next procedure do the same work; the tests tell the classes apart by the address of
// the procedure.
LRESULT proc_of_module_a(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }
LRESULT proc_of_module_b(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

TEST_F(Windows, ModulesOwnTheirClassesAndGlobalClassesServeEveryModule) {
  // Made-up handles are enough because registration uses the module as part of a key: module_a
  // gives the lowered name, U+0001 and "10000".
  const auto module_a = reinterpret_cast<HINSTANCE>(0x10000);
  const auto module_b = reinterpret_cast<HINSTANCE>(0x20000);
  const auto module_c = reinterpret_cast<HINSTANCE>(0x30000);
  WNDCLASSEXW wc{};
  wc.lpszClassName = u"Tess.Class.PerModule";
  wc.lpfnWndProc = proc_of_module_a;
  wc.hInstance = module_a;
  ASSERT_NE(RegisterClassExW(&wc), 0);
  EXPECT_EQ(RegisterClassExW(&wc), 0);  // the same module twice
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  wc.lpfnWndProc = proc_of_module_b;
  wc.hInstance = module_b;
  ASSERT_NE(RegisterClassExW(&wc), 0);
  // Creates a window for the module and reads which procedure it got, which shows the class that
  // the lookup chose. The window is destroyed again, since a live one would make the
  // UnregisterClassW calls below fail.
  auto proc_for = [](HINSTANCE module) {
    HWND w = CreateWindowExW(0, u"tess.class.permodule", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                             module, nullptr);
    const auto proc = w ? reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWLP_WNDPROC)) : nullptr;
    if (w) DestroyWindow(w);
    return proc;
  };
  EXPECT_EQ(proc_for(module_a), &proc_of_module_a);
  EXPECT_EQ(proc_for(module_b), &proc_of_module_b);
  // A global class of the name serves modules without their own.
  wc.lpfnWndProc = plain_proc;
  wc.hInstance = nullptr;
  // With this style the class is stored under the bare name, so it does not collide with the two
  // module classes already there.
  wc.style = CS_GLOBALCLASS;
  ASSERT_NE(RegisterClassExW(&wc), 0);
  // module_c has no class of its own and falls back to the global one, while module_b still finds
  // its own first.
  EXPECT_EQ(proc_for(module_c), &plain_proc);
  EXPECT_EQ(proc_for(module_b), &proc_of_module_b);
  WNDCLASSEXW info{};
  ASSERT_TRUE(GetClassInfoExW(module_a, u"Tess.Class.PerModule", &info));
  EXPECT_EQ(info.lpfnWndProc, &proc_of_module_a);
  // Removes module_a's own class alone; the next lookup for module_a then reaches the global
  // class.
  EXPECT_TRUE(UnregisterClassW(u"Tess.Class.PerModule", module_a));
  EXPECT_EQ(proc_for(module_a), &plain_proc);
  EXPECT_TRUE(UnregisterClassW(u"Tess.Class.PerModule", module_b));
  EXPECT_TRUE(UnregisterClassW(u"Tess.Class.PerModule", nullptr));
}

// Covers the named slots, the extra bytes and the two messages around a style change. Setting a
// slot returns the value before it, hence the 0 for fresh user data.
TEST_F(Windows, LongValuesExtraBytesAndStyleChanges) {
  HWND w = create("w", WS_OVERLAPPEDWINDOW, {0, 0, 100, 100});
  HWND c = create("c", WS_CHILD, {0, 0, 10, 10}, w, 0, 42);
  EXPECT_EQ(GetWindowLongPtrW(c, GWLP_ID), 42);
  EXPECT_EQ(GetDlgCtrlID(c), 42);
  EXPECT_EQ(GetDlgItem(w, 42), c);
  EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 1234);
  // The logging class has no extra bytes.
  EXPECT_EQ(GetWindowLongPtrW(w, 0), 0);
  // A result of 0 could also be a stored value; the last error is what shows the index was
  // refused.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  log().clear();
  SetWindowLongPtrW(w, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
  EXPECT_EQ(log(), (strings{"w:STYLECHANGING", "w:STYLECHANGED"}));
  // Styles come back as a sign-extended LONG, so the expected value takes the same cast.
  EXPECT_EQ(GetWindowLongPtrW(w, GWL_EXSTYLE), static_cast<LONG>(WS_EX_TOOLWINDOW));
}

// Property names are lowered before use and an atom is replaced by its text, so all spellings here
// reach one entry. The pointer is merely stored and compared.
TEST_F(Windows, PropertiesByNameOrAtomIgnoreCase) {
  HWND w = create("w", WS_POPUP, {0, 0, 10, 10});
  int value = 0;
  ASSERT_TRUE(SetPropW(w, u"Tess.Prop", &value));
  EXPECT_EQ(GetPropW(w, u"TESS.PROP"), &value);
  ATOM atom = GlobalAddAtomW(u"tess.prop");
  EXPECT_EQ(GetPropW(w, MAKEINTATOM(atom)), &value);
  EXPECT_EQ(RemovePropW(w, u"tess.prop"), &value);
  EXPECT_EQ(GetPropW(w, u"Tess.Prop"), nullptr);
  GlobalDeleteAtomW(atom);
}

// Children are linked at the bottom of their siblings, so the one created first lies on top.
// Enumeration, sibling steps and hit tests all depend on that order.
TEST_F(Windows, TreeQueriesFollowZOrder) {
  HWND top = create("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 500, 400});
  HWND a = create("a", WS_CHILD | WS_VISIBLE, {0, 0, 100, 100}, top, 0, 1);
  HWND b = create("b", WS_CHILD | WS_VISIBLE, {50, 50, 150, 150}, top, 0, 2);
  HWND a1 = create("a1", WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, a, 0, 3);
  std::vector<HWND> seen;
  // A callback without captures converts to a plain function pointer, so the result vector travels
  // through the LPARAM.
  EnumChildWindows(
      top,
      [](HWND h, LPARAM lp) {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&seen));
  EXPECT_EQ(seen, (std::vector<HWND>{a, a1, b}));  // children in creation order, depth first
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetAncestor(a1, GA_ROOT), top);
  EXPECT_TRUE(IsChild(top, a1));
  EXPECT_FALSE(IsChild(a, b));
  // (60, 60) in the client area lies in both a and b; a is above b.
  POINT client_pt{60, 60};
  EXPECT_EQ(ChildWindowFromPointEx(top, client_pt, CWP_ALL), a);
  // Hiding the upper child lets the same point reach the one below, provided that the query skips
  // hidden windows.
  ShowWindow(a, SW_HIDE);
  EXPECT_EQ(ChildWindowFromPointEx(top, client_pt, CWP_SKIPINVISIBLE), b);
  POINT screen = client_pt;
  // ChildWindowFromPointEx takes client coordinates of the parent, WindowFromPoint takes screen
  // coordinates.
  ClientToScreen(top, &screen);
  EXPECT_EQ(WindowFromPoint(screen), b);
  EXPECT_FALSE(IsWindowVisible(a1));  // its parent is hidden
}

// Windows under HWND_MESSAGE sit in a list of their own, so EnumWindows passes them by and
// FindWindowExW finds them when asked for that parent. Posted messages reach them as usual.
TEST_F(Windows, MessageOnlyWindowsAreNotEnumeratedButGetMessages) {
  HWND m = create("msgonly", WS_OVERLAPPED, {0, 0, 0, 0}, HWND_MESSAGE);
  ASSERT_NE(m, nullptr);
  bool found = false;
  EnumWindows(
      [](HWND h, LPARAM lp) {
        *reinterpret_cast<bool*>(lp) |= name_of(h) == "msgonly";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  EXPECT_FALSE(found);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, logging_class(), nullptr), m);
  log().clear();
  PostMessageW(m, WM_USER, 0, 0);
  tess::headless::run_until_idle();
  EXPECT_EQ(log(), (strings{"msgonly:USER"}));
}

}  // namespace

namespace {

// The worker ends without destroying its window. After the join the log must show both destroy
// messages, and a send to the old handle must return 0 instead of waiting for a thread that is
// gone.
TEST_F(Windows, ThreadExitDestroysItsWindowsAndFreesWaitingSenders) {
  HWND left_behind = nullptr;
  std::thread worker([&] { left_behind = create("orphan", WS_POPUP, {0, 0, 10, 10}); });
  // The join also makes it valid to read left_behind, which the worker wrote.
  worker.join();
  EXPECT_EQ(filtered({"DESTROY", "NCDESTROY"}), (strings{"orphan:DESTROY", "orphan:NCDESTROY"}));
  EXPECT_FALSE(IsWindow(left_behind));
  EXPECT_EQ(SendMessageW(left_behind, WM_USER, 0, 0), 0);
}

// The child runs a message loop inside its own handler while its parent closes. The handler and
// the outer SendMessageW must both return although the two windows are gone by then.
TEST_F(Windows, DestroyedDuringItsOwnNestedLoop) {
  HWND w = create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 100, 100});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, w);
  bool returned = false;
  set_handler(child, [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (msg != WM_USER) return false;
    // A modal loop inside the handler; the parent is closed meanwhile, taking this window too.
    PostMessageW(w, WM_CLOSE, 0, 0);
    // The loop tests the child before it fetches: once the child is gone the queue may be empty,
    // and another GetMessageW would block.
    MSG m;
    while (IsWindow(child) && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    returned = true;
    return true;
  });
  SendMessageW(child, WM_USER, 0, 0);
  EXPECT_TRUE(returned);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(filtered({"NCDESTROY"}), (strings{"child:NCDESTROY", "w:NCDESTROY"}));
}

// Input goes through default handling here: a right click becomes WM_CONTEXTMENU and Alt+F4 ends
// in the window being destroyed. The handler leaves other messages alone, so closing works
// normally.
TEST_F(Windows, DefaultProcessingTurnsRightClicksAndAltF4IntoCommands) {
  HWND w = create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 200, 200});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, w);
  LPARAM menu_at = 0;
  HWND menu_for = nullptr;
  set_handler(w, [&](HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT*) {
    if (msg != WM_CONTEXTMENU) return false;
    menu_for = reinterpret_cast<HWND>(wp);
    menu_at = lp;
    return true;
  });
  POINT p{10, 10};
  // The click and the position in WM_CONTEXTMENU are in screen coordinates, so the point is
  // converted once and used for both.
  ClientToScreen(child, &p);
  tess::headless::click(tess::headless::button::right, p);
  tess::headless::run_until_idle();
  EXPECT_EQ(menu_for, child);  // the child's default handling passes it up
  EXPECT_EQ(menu_at, MAKELPARAM(p.x, p.y));
  tess::headless::key_press(VK_F4, {VK_MENU});
  tess::headless::run_until_idle();
  EXPECT_FALSE(IsWindow(w));
}

// A change sent to the grandchild must show in the whole tree. Clearing UISF_HIDEACCEL from the
// middle window then leaves just UISF_HIDEFOCUS, which shows that the flags change one by one.
TEST_F(Windows, UiStateChangesGoUpToTheTopAndDownToAllChildren) {
  HWND w = create("w", WS_OVERLAPPEDWINDOW, {0, 0, 200, 200});
  HWND child = create("child", WS_CHILD, {0, 0, 50, 50}, w);
  HWND grandchild = create("grandchild", WS_CHILD, {0, 0, 5, 5}, child);
  SendMessageW(grandchild, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
  for (HWND h : {w, child, grandchild})
    EXPECT_EQ(SendMessageW(h, WM_QUERYUISTATE, 0, 0), UISF_HIDEFOCUS | UISF_HIDEACCEL);
  SendMessageW(child, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL), 0);
  EXPECT_EQ(SendMessageW(grandchild, WM_QUERYUISTATE, 0, 0), UISF_HIDEFOCUS);
}

}  // namespace

namespace {

// The child has the focus and leaves WM_HELP unanswered, so the request climbs to the parent. The
// HELPINFO must still name the child and its id 77.
TEST_F(Windows, F1AsksForHelpFromTheFocusUpToTheTop) {
  HWND w = create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 200, 200});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, w, 0, 77);
  HWND asked_for = nullptr;
  int asked_id = 0;
  set_handler(w, [&](HWND, UINT msg, WPARAM, LPARAM lp, LRESULT* r) {
    if (msg != WM_HELP) return false;
    auto* info = reinterpret_cast<HELPINFO*>(lp);
    // Copies what the checks need while the message is being handled, as the structure belongs to
    // the sender.
    asked_for = static_cast<HWND>(info->hItemHandle);
    asked_id = info->iCtrlId;
    *r = 1;
    return true;
  });
  // The key press is delivered to the focus window, so this decides where the request starts.
  SetFocus(child);
  tess::headless::key_press(VK_F1);
  tess::headless::run_until_idle();
  EXPECT_EQ(asked_for, child);
  EXPECT_EQ(asked_id, 77);
}

// WM_SETICON returns the icon it replaces, 0 the first time. The big icon has its own slot and
// stays empty. The handles are made up and are just compared.
TEST_F(Windows, WindowIconsAreKeptAndTheOldOneReturned) {
  HWND w = create("w", WS_OVERLAPPEDWINDOW, {0, 0, 200, 200});
  auto small = reinterpret_cast<HICON>(0x1000), other = reinterpret_cast<HICON>(0x2000);
  EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
  EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(other)),
            reinterpret_cast<LRESULT>(small));
  EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(other));
  EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_BIG, 0), 0);
}

}  // namespace
