/*
 * Drives the clipboard calls through the usual order of open, empty, set and close, and checks
 * what each step allows, reports and owns. Text travels in movable global memory blocks that one
 * helper makes and another reads back. The fixture resets the window system around its tests, and
 * listener messages are read from the recorded log once the headless loop is idle. A fake desktop
 * clipboard stands for another program, and the last test covers the memory blocks alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/detail/shared_clipboard.hpp"
#include "platform/window/tests/test_support.hpp"

namespace {

// Returns a movable block holding the text and its terminating zero, so u"x" takes 4 bytes. The
// caller owns it until SetClipboardData accepts it.
HGLOBAL text_block(const std::u16string& text) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(char16_t));
  GlobalUnlock(mem);
  return mem;
}

std::u16string clipboard_text(HWND owner) {
  std::u16string text;
  if (!OpenClipboard(owner)) return u"<not opened>";
  // A clipboard without text leaves the result empty, which differs from the marker for a failed
  // open. The block stays the clipboard's, so it is unlocked here but not freed.
  if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const char16_t*>(GlobalLock(mem));
    GlobalUnlock(mem);
  }
  CloseClipboard();
  return text;
}

class clipboard : public ::testing::Test {
 protected:
  void SetUp() override { window_test::reset(); }
  void TearDown() override { window_test::reset(); }
};

TEST_F(clipboard, TextRoundTripsAndListenersHearOfEachChange) {
  HWND listener = window_test::create("listener", WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100});
  HWND owner = window_test::create("owner", WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100});
  ASSERT_TRUE(AddClipboardFormatListener(listener));
  ASSERT_TRUE(OpenClipboard(owner));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL mem = text_block(u"Grüße ✓");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, mem), mem);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardOwner(), owner);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(clipboard_text(owner), u"Grüße ✓");
  tess::headless::run_until_idle();
  // Emptying and setting within one open and close give a single notification.
  EXPECT_EQ(window_test::filtered({"CLIPBOARDUPDATE"}), std::vector<std::string>{"listener:CLIPBOARDUPDATE"});

  // Reading does not count as a change; a removed listener hears nothing more.
  ASSERT_TRUE(RemoveClipboardFormatListener(listener));
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  CloseClipboard();
  tess::headless::run_until_idle();
  // The log was not cleared, so the one entry is still the earlier change; a second entry would
  // mean that the removed listener was told.
  EXPECT_EQ(window_test::filtered({"CLIPBOARDUPDATE"}), std::vector<std::string>{"listener:CLIPBOARDUPDATE"});
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(clipboard, CallsNeedTheClipboardOpenByTheCallingThread) {
  HGLOBAL mem = text_block(u"x");
  // The refused block still belongs to the test, which frees it at the end.
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, mem), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_FALSE(CloseClipboard());
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Starts as true so that the check below passes only if the thread stored a refusal. The join
  // comes before the read, so there is no race on it.
  bool other_opened = true;
  std::thread([&] { other_opened = OpenClipboard(nullptr) != FALSE; }).join();
  EXPECT_FALSE(other_opened);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);  // no delayed rendering
  EXPECT_EQ(GetClipboardData(RegisterClipboardFormatW(u"Tessaline private")), nullptr);
  CloseClipboard();
  GlobalFree(mem);
}

TEST_F(clipboard, RegisteredFormatsKeepTheirBlocksBesideText) {
  UINT format = RegisterClipboardFormatW(u"Tessaline private");
  EXPECT_GE(format, 0xC000u);
  // Names are compared without regard to case, so the same number comes back.
  EXPECT_EQ(RegisterClipboardFormatW(u"TESSALINE PRIVATE"), format);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, text_block(u"text"));
  SetClipboardData(format, text_block(u"private"));
  SetClipboardData(CF_UNICODETEXT, text_block(u"newer"));  // replaces (and frees) the first
  CloseClipboard();
  EXPECT_TRUE(IsClipboardFormatAvailable(format));
  EXPECT_EQ(clipboard_text(nullptr), u"newer");
}

// A desktop clipboard held by another program, offering `text` (or none).
class fake_desktop : public tess::winsys::detail::shared_clipboard {
 public:
  explicit fake_desktop(std::optional<std::u16string> text) : text_(std::move(text)) {}
  // Publishing is ignored: these tests look only at what the desktop offers.
  void publish(std::optional<std::u16string>) override {}
  std::optional<std::u16string> fetch_text() override { return text_; }

 private:
  std::optional<std::u16string> text_;
};

TEST_F(clipboard, CountClipboardFormatsCountsEachFormatOnceWithoutOpening) {
  UINT format = RegisterClipboardFormatW(u"Tessaline private");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  EXPECT_EQ(CountClipboardFormats(), 0);
  SetClipboardData(CF_UNICODETEXT, text_block(u"text"));
  SetClipboardData(format, text_block(u"private"));
  SetClipboardData(CF_UNICODETEXT, text_block(u"newer"));
  CloseClipboard();
  // Three blocks were set, but text twice, so the count is 2: text and the private format.
  EXPECT_EQ(CountClipboardFormats(), 2);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(CountClipboardFormats(), 0);

  // Another program of the desktop holds the clipboard: its text counts when it offers some.
  const struct {
    const char* what;
    std::optional<std::u16string> text;
    int count;
  } desktop_cases[] = {{"offers text", u"from the desktop", 1}, {"offers no text", std::nullopt, 0}};
  for (const auto& c : desktop_cases) {
    fake_desktop desktop(c.text);
    tess::winsys::detail::set_shared_clipboard(&desktop);
    // The change is announced after the fake is installed, so the count that follows is based on
    // what the fake offers.
    tess::winsys::detail::shared_clipboard_changed();
    EXPECT_EQ(CountClipboardFormats(), c.count) << c.what;
    // The fake lives only for this pass of the loop, so it is taken out before it is destroyed.
    tess::winsys::detail::set_shared_clipboard(nullptr);
  }
  ASSERT_TRUE(OpenClipboard(nullptr));  // this process takes the clipboard back
  EmptyClipboard();
  CloseClipboard();
}

TEST(global_memory, BlocksAreSizedLockedAndFreedOnce) {
  HGLOBAL mem = GlobalAlloc(GHND, 10);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(GlobalSize(mem), 10u);
  auto* p = static_cast<unsigned char*>(GlobalLock(mem));
  EXPECT_EQ(p[9], 0);               // zeroed
  // FALSE here means that the last lock is gone, not that the call failed.
  EXPECT_FALSE(GlobalUnlock(mem));  // lock count back to zero
  EXPECT_EQ(GlobalFree(mem), nullptr);
  // GlobalFree answers null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(mem), mem);  // stale
  EXPECT_EQ(GlobalLock(mem), nullptr);
  EXPECT_EQ(GlobalSize(mem), 0u);
}

}  // namespace
