// One component class as a package describes it, and the library (module) that implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/guid.hpp"

namespace vintrop {

struct module_record;

// Category of the components created at start-up.
inline constexpr std::uint32_t startup_category = 2;

struct class_desc {
  CLSID clsid{};
  std::uint32_t category = 0;
  std::uint32_t version = 0;
  std::uint32_t name_hash = 0;
  std::uint32_t flags = 0;
  bool required = false;
  std::vector<std::uint32_t> dependencies;  // name hashes of the classes needed before this one
  module_record* owner = nullptr;
  std::size_t vertex = 0;  // in the dependency graph of its category, once the graphs are built
};

// The hash of a class name: FNV-1a over the UTF-16 units with 'A'..'Z' folded to lower case,
// each unit's low byte sign-extended.
std::uint32_t class_name_hash(std::u16string_view name) noexcept;

// A library file name a package may name: [A-Za-z0-9_.-]{1,64}, not starting with '.'.
bool is_plain_module_name(std::string_view name) noexcept;

// The library file of a module name: the name in lower case with ".so" appended.
std::string module_file_name(std::string_view name);

}  // namespace vintrop
