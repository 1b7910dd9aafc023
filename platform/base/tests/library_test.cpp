/*
 * Checks loading modules and looking up their exports, both for a real shared library given by
 * absolute path and for the built-in ntdll, whose version function tests can override. A load is
 * paired with a FreeLibrary, and a refused call is checked through GetLastError right after it,
 * before another call can change the error.
 */
#include "platform/base/library.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/hresult.hpp"
#include "platform/base/module.hpp"
#include "platform/base/os_version.hpp"
#include "platform/base/utf.hpp"

namespace {

// An ordinal travels as a small number in the pointer itself, so the lookup must recognise it and
// not read it as text.
LPCSTR ordinal(WORD n) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(n)); }

TEST(library, AnAbsolutePathLoadsOnceAndItsExportsResolve) {
  const std::u16string path = tess::utf8_to_utf16(TESS_TEST_MODULE_PATH);
  HMODULE first = LoadLibraryExW(path.c_str(), nullptr, 0);
  ASSERT_NE(first, nullptr);
  // The second load returns the same handle but counts as a reference of its own, which is why two
  // FreeLibrary calls succeed below and the third fails.
  HMODULE second = LoadLibraryW(path.c_str());
  EXPECT_EQ(first, second);
  auto handle_of = reinterpret_cast<HMODULE (*)()>(GetProcAddress(first, "test_module_handle"));
  ASSERT_NE(handle_of, nullptr);
  EXPECT_EQ(handle_of(), first);  // the same HMODULE the module sees for itself
  EXPECT_EQ(GetProcAddress(first, "no_such_export"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_FALSE(FreeLibrary(first));  // no reference left
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(library, RelativeNamesAndUnknownFlagsAreRefused) {
  const std::pair<const char16_t*, DWORD> refused[] = {
      {u"libplatform_base_test_module.so", ERROR_MOD_NOT_FOUND},  // not a built-in, never searched
      {u"./libplatform_base_test_module.so", ERROR_MOD_NOT_FOUND},
      {u"sub\\ntdll.dll", ERROR_MOD_NOT_FOUND},
      {u"", ERROR_INVALID_PARAMETER},
  };
  for (const auto& [name, error] : refused) {
    EXPECT_EQ(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
    EXPECT_EQ(GetLastError(), error);
  }
  // The name is a known built-in, so the error can come from the flag alone.
  EXPECT_EQ(LoadLibraryExW(u"ntdll.dll", nullptr, 0x2 /* as a data file */), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(library, TheVersionFunctionIsABuiltInWithATestOverride) {
  // Found in upper case and without ".dll", and the same handle as for the full name below.
  HMODULE ntdll = LoadLibraryExW(u"NTDLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(ntdll, nullptr);
  EXPECT_EQ(LoadLibraryW(u"ntdll.dll"), ntdll);
  using version_fn = void (*)(DWORD*, DWORD*, DWORD*);
  auto version = reinterpret_cast<version_fn>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(GetProcAddress(ntdll, ordinal(1)), nullptr);
  DWORD major = 0, minor = 0, build = 0;
  version(&major, &minor, &build);
  EXPECT_EQ(major, 10u);
  EXPECT_EQ(minor, 0u);
  // The mask leaves out the top four bits, so the comparison covers just the build number below
  // them.
  EXPECT_EQ(build & 0x0FFFFFFF, 19045u);
  {
    // Overrides nest and act on the function pointer already fetched: 17134 here, 6.3 in the inner
    // scope, 17134 again after it, and 19045 once both are gone.
    tess::scoped_os_version old_system({10, 0, 17134});
    version(&major, &minor, &build);
    EXPECT_EQ(build & 0x0FFFFFFF, 17134u);
    {
      tess::scoped_os_version older({6, 3, 9600});
      // Null may stand for any value the caller does not want.
      version(&major, nullptr, nullptr);
      EXPECT_EQ(major, 6u);
    }
    version(&major, &minor, &build);
    EXPECT_EQ(build & 0x0FFFFFFF, 17134u);
  }
  version(nullptr, nullptr, &build);
  EXPECT_EQ(build & 0x0FFFFFFF, 19045u);
  EXPECT_TRUE(FreeLibrary(ntdll));  // built-ins stay
  EXPECT_NE(GetProcAddress(ntdll, "RtlGetNtVersionNumbers"), nullptr);
}

}  // namespace
