/*
 * Checks that the theme module loaded by name hands out the same functions that the program links
 * to directly, by ordinal for the dark mode entry points and by name for the others. It also
 * checks that theme property flags read back as set and that user32 exports its DPI functions.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/base/library.hpp"
#include "platform/comctl/app_properties.hpp"
#include "platform/comctl/dark_mode.hpp"

namespace {

// GetProcAddress takes a pointer whose value fits in the low 16 bits as an ordinal, not as a
// string address.
LPCSTR ordinal(WORD n) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(n)); }

TEST(uxtheme_module, TheDarkModeEntryPointsAreFoundByOrdinal) {
  HMODULE uxtheme = LoadLibraryExW(u"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(uxtheme, nullptr);
  EXPECT_EQ(GetProcAddress(uxtheme, ordinal(104)), tess::as_farproc(&RefreshImmersiveColorPolicyState));
  EXPECT_EQ(GetProcAddress(uxtheme, ordinal(132)), tess::as_farproc(&ShouldAppsUseDarkMode));
  EXPECT_EQ(GetProcAddress(uxtheme, ordinal(133)), tess::as_farproc(&AllowDarkModeForWindow));
  EXPECT_EQ(GetProcAddress(uxtheme, ordinal(135)), tess::as_farproc(&SetPreferredAppMode));
  EXPECT_EQ(GetProcAddress(uxtheme, ordinal(137)), tess::as_farproc(&IsDarkModeAllowedForWindow));
  // An ordinal without an export must give null, not a neighbouring function.
  EXPECT_EQ(GetProcAddress(uxtheme, ordinal(136)), nullptr);
  EXPECT_EQ(GetProcAddress(uxtheme, "SetThemeAppProperties"), tess::as_farproc(&SetThemeAppProperties));
  SetThemeAppProperties(STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT);
  // The three flags are 1, 2 and 4, which combine to 7.
  EXPECT_EQ(GetThemeAppProperties(), 7u);
  HMODULE user32 = LoadLibraryW(u"USER32");
  ASSERT_NE(user32, nullptr);
  EXPECT_NE(GetProcAddress(user32, "GetDpiForWindow"), nullptr);
  EXPECT_NE(GetProcAddress(user32, "SystemParametersInfoForDpi"), nullptr);
}

}  // namespace
