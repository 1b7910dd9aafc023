// The cabinet file's records (MS-CAB): the header, one folder, one file entry, and the header
// of each data block with its checksum.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brellow::cabinet::detail {

inline constexpr std::size_t data_block_header_size = 8;

struct cabinet_entry {
  std::string name;  // UTF-8
  std::uint32_t size = 0;
  std::time_t modified = 0;
  std::uint32_t data_blocks = 0;
  std::uint32_t cabinet_size = 0;  // of the whole cabinet
};

// Bytes before the first data block of a cabinet holding `name`.
std::uint32_t cabinet_header_size(const std::string& name);
// The header, folder and file entry; an empty cabinet without an entry.
std::vector<std::uint8_t> cabinet_header(const std::optional<cabinet_entry>& entry);
// Fills the data block header at the start of `block` (the compressed bytes follow it).
void finish_data_block(std::vector<std::uint8_t>& block, std::size_t uncompressed_size);
// The cabinet checksum of `data`, continued from `seed`.
std::uint32_t cabinet_checksum(std::span<const std::uint8_t> data, std::uint32_t seed);

}  // namespace brellow::cabinet::detail
