/*
 * Finds, loads and locks a STRINGS resource in turn and returns a view of its bytes in place, so
 * nothing is copied and the caller has nothing to free.
 */
#include "vorn/core/text/builtin_strings.hpp"

#include "platform/base/resource.hpp"

namespace vorn {

std::span<const std::uint8_t> load_builtin_strings(HMODULE module, WORD resource_id) noexcept {
  const HRSRC found = FindResourceExW(module, u"STRINGS", MAKEINTRESOURCEW(resource_id),
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (!found) return {};
  const HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return {};
  return {static_cast<const std::uint8_t*>(data), SizeofResource(module, found)};
}

}  // namespace vorn
