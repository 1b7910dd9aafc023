/*
 * Finds the build id an ELF file carries in its note segments, working through a caller's read
 * function so that one search serves both a loaded image and a file. The two public entry points
 * differ only in a flag that decides whether a note segment is located by its address or by its
 * file offset. Malformed, oversized or unreadable input yields an empty id rather than an error.
 */
#include "brellow/dump/elf_build_id.hpp"

#include <elf.h>

#include <cstring>
#include <limits>

namespace brellow::dump {
namespace {

constexpr std::size_t max_program_headers = 512;
constexpr std::uint64_t max_note_segment = 64 * 1024;

std::uint64_t align4(std::uint64_t n) { return (n + 3) & ~std::uint64_t(3); }

// Walks the notes of one segment for NT_GNU_BUILD_ID.
std::vector<std::uint8_t> find_in_notes(const std::vector<std::uint8_t>& notes) {
  // Never passes notes.size(), so the unsigned subtractions below cannot wrap.
  std::uint64_t at = 0;
  while (notes.size() - at >= sizeof(Elf64_Nhdr)) {
    Elf64_Nhdr note;
    std::memcpy(&note, notes.data() + at, sizeof note);
    at += sizeof note;
    const std::uint64_t name_size = align4(note.n_namesz);
    const std::uint64_t desc_size = align4(note.n_descsz);
    // The name is checked before its size is subtracted. A note whose padding runs past the end
    // stops the walk; one with a 20-byte id needs 12 + 4 + 20 = 36 bytes.
    if (name_size > notes.size() - at || desc_size > notes.size() - at - name_size) break;
    const bool gnu = note.n_namesz == 4 && std::memcmp(notes.data() + at, "GNU", 4) == 0;
    at += name_size;
    if (gnu && note.n_type == NT_GNU_BUILD_ID && note.n_descsz > 0 && note.n_descsz <= max_build_id_size)
      return {notes.begin() + static_cast<std::ptrdiff_t>(at),
              notes.begin() + static_cast<std::ptrdiff_t>(at + note.n_descsz)};
    at += desc_size;
  }
  return {};
}

std::vector<std::uint8_t> find_build_id(const read_function& read, bool in_memory) {
  Elf64_Ehdr header;
  if (read(0, &header, sizeof header) != sizeof header || !is_elf64(&header, sizeof header)) return {};
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > max_program_headers)
    return {};
  std::vector<Elf64_Phdr> phdrs(header.e_phnum);
  const std::size_t bytes = phdrs.size() * sizeof(Elf64_Phdr);
  if (read(header.e_phoff, phdrs.data(), bytes) != bytes) return {};

  // In memory, addresses are relative to the segment that maps the file's start.
  std::uint64_t bias = std::numeric_limits<std::uint64_t>::max();
  for (const Elf64_Phdr& p : phdrs)
    if (p.p_type == PT_LOAD && p.p_offset == 0 && p.p_vaddr < bias) bias = p.p_vaddr;
  // The starting value survives when no loadable segment begins at file offset 0, and addresses
  // then have no base.
  if (in_memory && bias == std::numeric_limits<std::uint64_t>::max()) return {};

  for (const Elf64_Phdr& p : phdrs) {
    if (p.p_type != PT_NOTE || p.p_filesz == 0 || p.p_filesz > max_note_segment) continue;
    // The subtraction below would wrap to a huge position.
    if (in_memory && p.p_vaddr < bias) continue;
    std::vector<std::uint8_t> notes(p.p_filesz);
    const std::uint64_t where = in_memory ? p.p_vaddr - bias : p.p_offset;
    if (read(where, notes.data(), notes.size()) != notes.size()) continue;
    auto id = find_in_notes(notes);
    if (!id.empty()) return id;
  }
  return {};
}

}  // namespace

bool is_elf64(const void* header, std::size_t size) noexcept {
  const auto* h = static_cast<const unsigned char*>(header);
  // The size test comes first, as the other tests read up to EI_DATA.
  return size >= EI_NIDENT && std::memcmp(h, ELFMAG, SELFMAG) == 0 && h[EI_CLASS] == ELFCLASS64 &&
         h[EI_DATA] == ELFDATA2LSB;
}

std::vector<std::uint8_t> build_id_from_image(const read_function& read) { return find_build_id(read, true); }

std::vector<std::uint8_t> build_id_from_file(const read_function& read) { return find_build_id(read, false); }

}  // namespace brellow::dump
