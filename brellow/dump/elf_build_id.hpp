// The GNU build id of an ELF image, read from the image in a process's memory or from its file:
// what lets a dump reader find the exact binary a module was loaded from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace brellow::dump {

// Reads `size` bytes at `position` into `out`; returns how many were read.
using read_function = std::function<std::size_t(std::uint64_t position, void* out, std::size_t size)>;

inline constexpr std::size_t max_build_id_size = 64;

// From a loaded image; `read` takes addresses relative to the image's lowest mapping.
std::vector<std::uint8_t> build_id_from_image(const read_function& read);
// From the bytes of an ELF file; `read` takes file offsets.
std::vector<std::uint8_t> build_id_from_file(const read_function& read);

// Whether the bytes start an ELF image of 64 bits, little-endian.
bool is_elf64(const void* header, std::size_t size) noexcept;

}  // namespace brellow::dump
