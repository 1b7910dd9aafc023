/*
 * Brings up the settings store in a fixed order. The name and major version read from the module's
 * resources form the registry key path, so the store is configured before it loads. The load fills
 * the root record, which the language step and the temporary folder then work from.
 */
#include "vorn/core/settings/settings_init.hpp"

#include <filesystem>
#include <system_error>

#include "platform/base/module.hpp"
#include "platform/base/resource.hpp"
#include "platform/base/utf.hpp"
#include "platform/base/version_info.hpp"
#include "quarn/thread_pool.hpp"

namespace vorn::settings {
namespace {

// The block lies in the module's own image: callers must not free it, and it lasts only while the
// module stays loaded.
const void* version_block(HMODULE module) {
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION);
  if (!res) return nullptr;
  HGLOBAL loaded = LoadResource(module, res);
  return loaded ? LockResource(loaded) : nullptr;
}

}  // namespace

product_version get_product_version(HMODULE module) {
  const void* block = version_block(module);
  void* value = nullptr;
  UINT length = 0;
  if (!block || !VerQueryValueW(block, u"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
    return {};
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
  // Each DWORD packs two numbers, high word first: 0x00050002 gives major 5, minor 2.
  return {HIWORD(info->dwProductVersionMS), LOWORD(info->dwProductVersionMS),
          HIWORD(info->dwProductVersionLS), LOWORD(info->dwProductVersionLS)};
}

std::u16string get_product_name(HMODULE module) {
  const void* block = version_block(module);
  void* value = nullptr;
  UINT length = 0;
  if (block && VerQueryValueW(block, u"\\StringFileInfo\\040904e4\\ProductName", &value, &length) &&
      length > 1) {
    // The length counts the closing null, so "Shell" arrives as 6 and 5 characters are kept.
    std::u16string name(static_cast<const char16_t*>(value), length - 1);
    if (!name.empty()) return name;
  }
  return u"Generic Shell";
}

// Never the working folder: its keys, packages and settings file would be taken for the program's.
std::filesystem::path program_folder() {
  char16_t buffer[4096];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 4096);
  // A truncated path returns the full buffer size, so 4096 counts as failure.
  if (n > 0 && n < 4096)
    return std::filesystem::path(tess::utf16_to_utf8(std::u16string_view(buffer, n))).parent_path();
  // A path too long for the buffer: the link itself has no such limit.
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::system_error(ec, "finding the program's folder");
  return program.parent_path();
}

quarn::details::future<bool> start_load_app_settings(settings_store& store) {
  // What follows runs on a pool thread; the store, held by reference, must outlive it.
  co_await quarn::details::resume_on_thread_pool{};
  co_return store.load_app_settings(true);
}

quarn::details::future<bool> start_settings_init(settings_store& store, HMODULE module, bool reset,
                                                 localization_step localize) {
  // Must precede the load: with reset set, the early load returns false before reading anything.
  store.set_reset(reset);
  const product_version version = get_product_version(module);
  const std::u16string product = get_product_name(module);
  store.configure(product, version, program_folder());
  const bool loaded = co_await start_load_app_settings(store);
  if (localize) localize(store.root(), store.program_folder(), product);
  // Needs the loaded tempFolderOverride; version 5.2 gives a folder name ending in "5.02".
  store.init_temp_folder(product, version.major, version.minor);
  co_return loaded;
}

}  // namespace vorn::settings
