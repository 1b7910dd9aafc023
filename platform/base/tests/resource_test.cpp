/*
 * Looks up strings, custom data and version information in the resources built into the test
 * program, and in those of a shared library loaded with dlopen. The lookups go through a module
 * handle, where null means the program itself. Further tests hand damaged images straight to the
 * parsers, which must refuse them without reading past the end. The last one checks that the
 * library and the program share handles and address waits.
 */
#include "platform/base/resource.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/detail/res_file.hpp"
#include "platform/base/detail/version_block.hpp"
#include "platform/base/event.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/module.hpp"
#include "platform/base/sync.hpp"
#include "platform/base/tests/resource_test.rh"
#include "platform/base/version_info.hpp"

namespace {

// LoadStringW returns the length without the terminator and 0 when there is no string, so a
// missing id gives empty text.
std::u16string load_string(HMODULE module, UINT id) {
  WCHAR buffer[64];
  const int n = LoadStringW(module, id, buffer, 64);
  return std::u16string(buffer, static_cast<std::size_t>(n));
}

// The data is raw bytes without a terminator, so its length has to come from SizeofResource.
std::string resource_text(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC r = FindResourceW(module, name, type);
  if (r == nullptr) return "<missing>";
  const auto* data = static_cast<const char*>(LockResource(LoadResource(module, r)));
  return std::string(data, SizeofResource(module, r));
}

}  // namespace

TEST(Resources, StringTableEntriesLoadFromTheProgram) {
  EXPECT_EQ(load_string(nullptr, IDS_GREETING), u"Grüße aus dem Programm");
  EXPECT_EQ(load_string(nullptr, IDS_SEVENTEEN), u"seventeen");
  EXPECT_EQ(load_string(nullptr, IDS_LAST), u"last");

  // Five places hold four characters and the terminator, so "seventeen" is cut to "seve" and 4 is
  // returned.
  WCHAR small[5];
  EXPECT_EQ(LoadStringW(nullptr, IDS_SEVENTEEN, small, 5), 4);
  EXPECT_EQ(std::u16string(small), u"seve");

  // With a size of 0 the call stores a pointer to the resource's own text instead of copying. That
  // text need not end in a zero, so the returned 9 is needed to bound it.
  const WCHAR* direct = nullptr;
  EXPECT_EQ(LoadStringW(nullptr, IDS_SEVENTEEN, reinterpret_cast<LPWSTR>(&direct), 0), 9);
  EXPECT_EQ(std::u16string(direct, 9), u"seventeen");

  // Strings are stored in blocks of 16 ids, numbered from 1: id 2 lies in block 1, and id 1000 in
  // block 1000 / 16 + 1 = 63.
  WCHAR buffer[8] = u"x";
  EXPECT_EQ(LoadStringW(nullptr, 2, buffer, 8), 0);     // empty slot of an existing block
  EXPECT_EQ(LoadStringW(nullptr, 1000, buffer, 8), 0);  // no such block
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST(Resources, CustomTypesAreFoundByNumberTextOrHashNumber) {
  EXPECT_EQ(resource_text(nullptr, MAKEINTRESOURCEW(IDR_BLOB), u"STRINGS"), "custom blob\n");
  EXPECT_EQ(resource_text(nullptr, u"#7", u"strings"), "custom blob\n");
  EXPECT_EQ(resource_text(nullptr, u"named", u"Strings"), "custom blob\n");
  // The length 6 is given because the data contains zero bytes, at which a plain literal would
  // end.
  EXPECT_EQ(resource_text(nullptr, MAKEINTRESOURCEW(IDR_DATA), RT_RCDATA), std::string("\1\0\2\0\3\0", 6));

  // The two errors tell a known type without that name from a type that does not exist at all.
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(99), u"STRINGS"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(7), u"NOPE"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  // A function's address serves as a handle that FindResourceW never returned; it must be refused.
  EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&load_string)), nullptr);
  // FindResourceExW takes the type before the name, the reverse of FindResourceW.
  EXPECT_EQ(FindResourceExW(nullptr, u"STRINGS", u"NAMED", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
            FindResourceW(nullptr, u"NAMED", u"STRINGS"));
}

TEST(Resources, VersionInfoGivesFixedInfoAndProductName) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_VERSION);
  ASSERT_NE(r, nullptr);
  const void* block = LockResource(LoadResource(nullptr, r));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block, u"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  // Copying the bytes out avoids relying on the block's alignment for the struct.
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
  // The version's four numbers are packed two to a DWORD: the high word of MS is the first and the
  // low word of LS the last.
  EXPECT_EQ(HIWORD(fixed.dwProductVersionMS), 5);
  EXPECT_EQ(LOWORD(fixed.dwProductVersionLS), 8);

  ASSERT_TRUE(VerQueryValueW(block, u"\\StringFileInfo\\040904e4\\ProductName", &value, &length));
  // For text the length counts characters with the terminator, hence the - 1. For the binary
  // Translation value below it counts bytes.
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value), length - 1), u"Test Product");
  ASSERT_TRUE(VerQueryValueW(block, u"\\VarFileInfo\\Translation", &value, &length));
  EXPECT_EQ(length, 4u);
  EXPECT_FALSE(VerQueryValueW(block, u"\\StringFileInfo\\040904e4\\CompanyName", &value, &length));
}

TEST(Resources, EachModuleHasItsOwnResources) {
  void* library = dlopen(TESS_TEST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto handle_of = reinterpret_cast<HMODULE (*)()>(dlsym(library, "test_module_handle"));
  ASSERT_NE(handle_of, nullptr);
  HMODULE module = handle_of();
  ASSERT_NE(module, nullptr);
  EXPECT_NE(module, GetModuleHandleW(nullptr));
  EXPECT_EQ(tess::this_module(), GetModuleHandleW(nullptr));

  EXPECT_EQ(load_string(module, 1), u"from the module");
  // The program has this resource and the library does not, so a lookup must not fall back from
  // one module to the other.
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(IDR_BLOB), u"STRINGS"), nullptr);

  WCHAR path[512];
  const DWORD n = GetModuleFileNameW(module, path, 512);
  ASSERT_GT(n, 0u);
  const std::u16string file(path, n);
  EXPECT_NE(file.find(u"platform_base_test_module"), std::u16string::npos);
  const auto slash = file.rfind(u'/');
  // The lookup goes by the bare file name, so the folder is cut off first.
  EXPECT_EQ(GetModuleHandleW(file.substr(slash + 1).c_str()), module);
  EXPECT_EQ(GetModuleHandleW(u"no-such-module.so"), nullptr);

  WCHAR tiny[4];
  // A path that does not fit is cut to three characters and a terminator, and the return value is
  // then the buffer size.
  EXPECT_EQ(GetModuleFileNameW(nullptr, tiny, 4), 4u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(tiny[3], u'\0');
  dlclose(library);
}

TEST(ResFile, EveryTruncationOfAValidImageIsRejectedCleanly) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_BLOB), u"STRINGS");
  ASSERT_NE(r, nullptr);
  // Rebuild a one-entry image around the blob: header with a string type and an id name.
  std::vector<std::byte> image;
  auto put = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::byte*>(p);
    image.insert(image.end(), b, b + n);
  };
  // The header is 8 bytes for the two sizes, 16 for "STRINGS" with its terminator, 4 for the
  // numeric name and 16 for the fixed fields: 44. With 5 bytes of data the image is 49 long.
  const DWORD data_size = 5, header_size = 8 + 16 + 4 + 16;
  put(&data_size, 4);
  put(&header_size, 4);
  put(u"STRINGS", 16);
  // 0xFFFF in place of text says that a number follows, here 7.
  const WORD id[] = {0xFFFF, 7};
  put(id, 4);
  const std::byte tail[16] = {};
  put(tail, 16);
  put("hello", 5);

  std::vector<tess::detail::res_entry> entries;
  ASSERT_TRUE(tess::detail::parse_res(image, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type.text, u"STRINGS");
  EXPECT_EQ(entries[0].data.size(), 5u);
  // Cuts run from 1 to 48 bytes. From 44 on the header is whole and just the data is short, so its
  // size has to be checked as well.
  for (std::size_t cut = 1; cut < image.size(); ++cut) {
    entries.clear();
    EXPECT_FALSE(tess::detail::parse_res(std::span(image).first(cut), entries)) << cut;
    EXPECT_TRUE(entries.empty());
  }
}

TEST(VersionBlock, LengthsBeyondTheBlockAreRejected) {
  // Root node claiming more bytes than there are, and a child running past its parent.
  std::vector<std::byte> block(40);
  // A node starts with its length, its value's length and its type, then the key. This root claims
  // 200 bytes in a block of 40.
  const WORD root[] = {200, 0, 0, u'R', 0};
  std::memcpy(block.data(), root, sizeof root);
  tess::detail::version_value out;
  EXPECT_FALSE(tess::detail::find_version_value(block, u"\\", out));

  // The root's length of 40 is right this time. The child begins at 12 and claims 60, so it would
  // end at 72, beyond its parent.
  const WORD nested[] = {40, 0, 0, u'R', 0, 0, /* child at 12 */ 60, 2, 1, u'K', 0, 0, u'x', 0};
  std::memset(block.data(), 0, block.size());
  std::memcpy(block.data(), nested, sizeof nested);
  EXPECT_FALSE(tess::detail::find_version_value(block, u"\\K", out));
}

TEST(Modules, ASharedLibraryUsesTheProgramsHandlesAndWaiters) {
  void* library = dlopen(TESS_TEST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create_event = reinterpret_cast<HANDLE (*)()>(dlsym(library, "test_module_create_event"));
  auto wake = reinterpret_cast<void (*)(void*)>(dlsym(library, "test_module_wake"));
  ASSERT_TRUE(create_event && wake);

  // The event is made by the library's code and used by the program's, which works only if both
  // share one handle table.
  tess::unique_handle event(create_event());
  ASSERT_TRUE(event);
  EXPECT_TRUE(SetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);

  std::atomic<std::uint32_t> flag{0};
  BOOL woken = FALSE;
  std::thread sleeper([&] {
    std::uint32_t zero = 0;
    woken = WaitOnAddress(&flag, &zero, 4, 20000);  // times out only if the wake is lost
  });
  // The flag changes before the wake. A sleeper that has not begun to wait then sees a value other
  // than 0 and returns at once, so the wake cannot be missed.
  flag = 1;
  wake(&flag);  // a wake from the library's code reaches a waiter in the program
  // `woken` is a plain variable written by the thread, and may be read only after the join.
  sleeper.join();
  EXPECT_TRUE(woken);
  dlclose(library);
}
