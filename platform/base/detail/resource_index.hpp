// The parsed resources of each loaded module, built on first use and kept for the process's life
// (an HRSRC points into it).
#pragma once

#include <cstdint>
#include <deque>

#include "platform/base/detail/res_file.hpp"

namespace tess::detail {

struct module_resources {
  std::uintptr_t base = 0;
  std::vector<const std::byte*> blobs;  // identifies the loaded image the entries point into
  std::deque<res_entry> entries;
};

// The resources of a module (null: the program), or null (ERROR_RESOURCE_DATA_NOT_FOUND /
// ERROR_MOD_NOT_FOUND) when it has none.
const module_resources* resources_of(HMODULE module) noexcept;
// The entry an HRSRC stands for, or null when it is not one of ours.
const res_entry* entry_of(HRSRC resource) noexcept;
// The resource whose data holds `address`, or null.
const res_entry* entry_containing(const void* address) noexcept;

}  // namespace tess::detail
