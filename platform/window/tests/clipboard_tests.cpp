#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/base/hresult.hpp"
#include "platform/window/clipboard.hpp"

namespace {

HGLOBAL text_block(const char16_t* text) {
  std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(h), text, bytes);
  GlobalUnlock(h);
  return h;
}

}  // namespace

TEST(clipboard, holds_one_block_per_format_while_open_by_one_thread) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL first = text_block(u"one");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, first), first);
  HGLOBAL second = text_block(u"two");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, second), second);
  EXPECT_EQ(GlobalSize(first), 0u);  // the replaced block was freed
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, reinterpret_cast<HANDLE>(0x1234)), nullptr);
  // Another thread may neither open nor read it meanwhile.
  std::thread other([] {
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  });
  other.join();
  ASSERT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);  // not open
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)))),
            u"two");
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(CloseClipboard());
  HGLOBAL loose = GlobalAlloc(GHND, 8);
  EXPECT_EQ(GlobalFree(loose), nullptr);
  EXPECT_EQ(GlobalFree(loose), loose);
}
