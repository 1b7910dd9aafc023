/*
 * Lists the modules the dynamic loader has mapped and finds the resource blobs in their ELF notes.
 * loaded_modules hands a vector to dl_iterate_phdr, which calls collect for one module after
 * another, and collect passes the note segments to find_notes. The blobs are views into mapped
 * memory, not copies, so they are valid only while their module stays loaded.
 */
#include "platform/base/detail/modules.hpp"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

namespace tess::detail {

std::vector<std::span<const std::byte>> find_notes(std::span<const std::byte> segment, std::size_t alignment,
                                                   std::string_view name, std::uint32_t type) {
  std::vector<std::span<const std::byte>> found;
  if (alignment != 8) alignment = 4;
  // Rounds up to the alignment: with 4, a size of 10 takes 12 bytes.
  auto align = [&](std::size_t n) { return (n + alignment - 1) / alignment * alignment; };
  std::size_t pos = 0;
  while (segment.size() - pos >= 12) {
    std::uint32_t header[3];
    std::memcpy(header, segment.data() + pos, sizeof header);
    const std::size_t name_size = header[0], desc_size = header[1];
    const std::size_t name_at = pos + 12;
    // The loop condition keeps name_at inside the segment, so this subtraction cannot wrap. A note
    // that claims more than is left ends the scan, and those already found are kept.
    if (name_size > segment.size() - name_at) break;
    const std::size_t desc_at = name_at + align(name_size);
    if (desc_at > segment.size() || desc_size > segment.size() - desc_at) break;
    const auto* note_name = reinterpret_cast<const char*>(segment.data() + name_at);
    // The stored size counts the closing NUL: the nine letters of Tessaline are stored as 10.
    if (header[2] == type && name_size == name.size() + 1 && note_name[name.size()] == '\0' &&
        std::string_view(note_name, name.size()) == name)
      found.push_back(segment.subspan(desc_at, desc_size));
    pos = desc_at + align(desc_size);
    // Padding after the last note may reach past the end, and the unsigned subtraction in the loop
    // condition would then wrap.
    if (pos > segment.size()) break;
  }
  return found;
}

namespace {

int collect(dl_phdr_info* info, std::size_t, void* data) {
  auto& modules = *static_cast<std::vector<loaded_module>*>(data);
  loaded_module m;
  bool have_base = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    // The segment that maps file offset 0 holds the ELF header, so its address is the module's
    // base.
    if (ph.p_type == PT_LOAD && ph.p_offset == 0 && !have_base) {
      m.base = info->dlpi_addr + ph.p_vaddr;
      have_base = true;
    }
    if (ph.p_type == PT_NOTE) {
      const std::span segment(reinterpret_cast<const std::byte*>(info->dlpi_addr + ph.p_vaddr), ph.p_memsz);
      for (auto blob : find_notes(segment, ph.p_align, resource_note_name, resource_note_type))
        m.resource_blobs.push_back(blob);
    }
  }
  if (!have_base) return 0;  // e.g. the vDSO on some systems
  if (!modules.empty() && info->dlpi_name != nullptr) m.path = info->dlpi_name;
  modules.push_back(std::move(m));
  return 0;
}

}  // namespace

std::vector<loaded_module> loaded_modules() {
  std::vector<loaded_module> modules;
  dl_iterate_phdr(&collect, &modules);
  return modules;
}

std::optional<loaded_module> find_module(HMODULE module) {
  auto modules = loaded_modules();
  if (modules.empty()) return std::nullopt;
  if (module == nullptr) return std::move(modules.front());
  for (auto& m : modules)
    if (m.base == reinterpret_cast<std::uintptr_t>(module)) return std::move(m);
  return std::nullopt;
}

std::string program_path() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    // readlink cuts a long path without an error, so a result that fills the buffer may be
    // incomplete: 256 bytes read into 256 means another try with 512.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace tess::detail
