/*
 * Covers how a command line is split into arguments and how GDI+ and OLE answer good, repeated and
 * bad start calls, in two tests that share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/base/module.hpp"
#include "platform/shell/command_line_args.hpp"
#include "platform/shell/gdiplus.hpp"
#include "platform/shell/ole.hpp"
#include "platform/shell/system_messages.hpp"

namespace {

TEST(command_line_args, SplitsIntoOneBlockFreedWithLocalFree) {
  int count = -1;
  // A backslash before a quote keeps the quote as text, and an empty pair of quotes still counts
  // as an argument, which makes four.
  LPWSTR* argv = CommandLineToArgvW(u"/opt/app \"two words\" \"q\\\"uote\" \"\"", &count);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(std::u16string(argv[0]), u"/opt/app");
  EXPECT_EQ(std::u16string(argv[1]), u"two words");
  EXPECT_EQ(std::u16string(argv[2]), u"q\"uote");
  EXPECT_EQ(std::u16string(argv[3]), u"");
  // The array ends with a null pointer after the last argument, outside the count.
  EXPECT_EQ(argv[4], nullptr);
  LocalFree(reinterpret_cast<HGLOBAL>(argv));

  argv = CommandLineToArgvW(u"", &count);  // the program's own path
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(count, 1);
  char16_t path[4096];
  EXPECT_EQ(std::u16string(argv[0]), std::u16string(path, GetModuleFileNameW(nullptr, path, 4096)));
  LocalFree(reinterpret_cast<HGLOBAL>(argv));
  EXPECT_EQ(CommandLineToArgvW(u"x", nullptr), nullptr);
}

TEST(initialisers, GdiplusAndOleStartAsTheirCallersExpect) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  EXPECT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  EXPECT_NE(token, 0u);
  Gdiplus::GdiplusShutdown(token);
  input.GdiplusVersion = 2;
  EXPECT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::UnsupportedGdiplusVersion);
  // The version is still the refused 2, so this result shows that the missing token is reported
  // first.
  EXPECT_EQ(Gdiplus::GdiplusStartup(nullptr, &input, nullptr), Gdiplus::InvalidParameter);

  // OLE is initialised per thread, so a fresh thread makes sure that the first call gets S_OK and
  // not S_FALSE.
  std::thread([] {
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    OleUninitialize();
    OleUninitialize();
    EXPECT_EQ(OleInitialize(reinterpret_cast<LPVOID>(1)), E_INVALIDARG);
  }).join();
}

}  // namespace
