// The loaded modules as the dynamic loader lists them, with the resource blobs each one carries in
// its "Tessaline" ELF notes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/types.hpp"

namespace tess::detail {

// Note name and type under which tess_add_resources stores a module's compiled .res.
inline constexpr char resource_note_name[] = "Tessaline";
inline constexpr std::uint32_t resource_note_type = 0x54455352;

struct loaded_module {
  std::uintptr_t base = 0;  // where the ELF header is mapped: the HMODULE value
  std::string path;         // empty for the program (see program_path)
  std::vector<std::span<const std::byte>> resource_blobs;
};

// The program first, then the shared libraries.
std::vector<loaded_module> loaded_modules();
// The module loaded at `module` (null: the program), if any.
std::optional<loaded_module> find_module(HMODULE module);
std::string program_path();

// The descriptors of the notes with the given name and type inside a PT_NOTE segment's bytes;
// every size is checked against the segment.
std::vector<std::span<const std::byte>> find_notes(std::span<const std::byte> segment, std::size_t alignment,
                                                   std::string_view name, std::uint32_t type);

}  // namespace tess::detail
