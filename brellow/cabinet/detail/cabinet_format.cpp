/*
 * Builds the cabinet's records as little-endian bytes appended to a vector. cabinet_header lays
 * out header, folder and file entry in one run, and its length must equal cabinet_header_size,
 * since the writer has placed the data blocks by that figure beforehand. finish_data_block
 * completes one compressed block in place, using cabinet_checksum over both its data and its
 * sizes.
 */
#include "brellow/cabinet/detail/cabinet_format.hpp"

#include <algorithm>
#include <cstring>

#include "brellow/cabinet/cabinet_writer.hpp"

namespace brellow::cabinet::detail {
namespace {

constexpr std::uint32_t header_size = 36, folder_size = 8, file_entry_size = 16;
constexpr std::uint16_t attribute_archive = 0x20, attribute_name_is_utf8 = 0x80;

void put_bytes(std::vector<std::uint8_t>& out, const void* data, std::size_t n) {
  if (n == 0) return;
  const std::size_t at = out.size();
  out.resize(at + n);
  std::memcpy(out.data() + at, data, n);
}
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  put_bytes(out, bytes, 2);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

std::uint32_t cabinet_header_size(const std::string& name) {
  return header_size + folder_size + file_entry_size + static_cast<std::uint32_t>(name.size()) + 1;
}

std::vector<std::uint8_t> cabinet_header(const std::optional<cabinet_entry>& entry) {
  std::vector<std::uint8_t> out;
  // The file entry follows the folder: at 44 with one, at 36 without.
  const std::uint32_t files_at = header_size + (entry ? folder_size : 0);
  put_bytes(out, "MSCF", 4);
  put32(out, 0);
  put32(out, entry ? entry->cabinet_size : header_size);
  put32(out, 0);
  put32(out, files_at);
  put32(out, 0);
  out.push_back(3);  // version 1.3
  out.push_back(1);
  put16(out, entry ? 1 : 0);  // folders
  put16(out, entry ? 1 : 0);  // files
  put16(out, 0);              // flags: no previous or next cabinet, no reserved fields
  put16(out, 0);              // set id
  put16(out, 0);              // number in the set
  if (!entry) return out;

  put32(out, cabinet_header_size(entry->name));
  // There is one block for each 32 KiB frame, so a file of max_file_size gives 65534, which still
  // fits 16 bits.
  put16(out, entry->data_blocks);
  put16(out, compression_lzx_21);

  std::tm local{};
  localtime_r(&entry->modified, &local);
  // Year since 1980 from bit 9, month from bit 5, day below: 15 March 2024 is 44 << 9 | 3 << 5 |
  // 15 = 0x586F. Earlier years become 1980 but keep their month and day.
  const auto date = static_cast<std::uint16_t>(((std::max(local.tm_year, 80) - 80) << 9) |
                                               ((local.tm_mon + 1) << 5) | local.tm_mday);
  // Seconds are stored halved to fit five bits, so 13:45:31 is kept as 13:45:30.
  const auto time =
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  bool ascii = true;
  for (unsigned char c : entry->name) ascii &= c < 0x80;
  put32(out, entry->size);
  put32(out, 0);  // offset in the folder
  put16(out, 0);  // folder
  put16(out, date);
  put16(out, time);
  put16(out, attribute_archive | (ascii ? 0 : attribute_name_is_utf8));
  // The extra byte is the terminating NUL, counted as the + 1 in cabinet_header_size.
  put_bytes(out, entry->name.c_str(), entry->name.size() + 1);
  return out;
}

std::uint32_t cabinet_checksum(std::span<const std::uint8_t> data, std::uint32_t seed) {
  std::uint32_t sum = seed;
  std::size_t i = 0;
  for (; i + 4 <= data.size(); i += 4)
    sum ^= std::uint32_t(data[i]) | std::uint32_t(data[i + 1]) << 8 | std::uint32_t(data[i + 2]) << 16 |
           std::uint32_t(data[i + 3]) << 24;
  // The tail's bytes go in from the highest used position down.
  std::uint32_t tail = 0;
  // Left-over bytes 01 02 03 give 0x010203, where little-endian order would give 0x030201.
  for (; i < data.size(); ++i) tail = (tail << 8) | data[i];
  return sum ^ tail;
}

// `block` must already hold the 8 reserved bytes, or the subtraction below wraps around.
void finish_data_block(std::vector<std::uint8_t>& block, std::size_t uncompressed_size) {
  const auto compressed = static_cast<std::uint32_t>(block.size() - data_block_header_size);
  std::vector<std::uint8_t> sizes;
  put16(sizes, compressed);
  put16(sizes, static_cast<std::uint32_t>(uncompressed_size));
  // The compressed bytes are summed first and seed the sum over the two sizes; the checksum field
  // itself is not covered.
  const std::uint32_t sum =
      cabinet_checksum(sizes, cabinet_checksum(std::span(block).subspan(data_block_header_size), 0));
  for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(sum >> (8 * i));
  std::copy(sizes.begin(), sizes.end(), block.begin() + 4);
}

}  // namespace brellow::cabinet::detail
