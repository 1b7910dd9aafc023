// The MDMP container's records as they lie in the file: little-endian, 4-byte packing, each
// record written field by field through `byte_sink` so that no padding of ours reaches the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace brellow::dump::detail {

inline constexpr std::uint32_t minidump_signature = 0x504D444D;  // "MDMP"
inline constexpr std::uint32_t minidump_version = 0xA793;

// Stream types.
inline constexpr std::uint32_t thread_list_stream = 3;
inline constexpr std::uint32_t module_list_stream = 4;
inline constexpr std::uint32_t memory_list_stream = 5;
inline constexpr std::uint32_t exception_stream = 6;
inline constexpr std::uint32_t system_info_stream = 7;
inline constexpr std::uint32_t memory64_list_stream = 9;
inline constexpr std::uint32_t comment_stream_w = 11;
inline constexpr std::uint32_t handle_data_stream = 12;
inline constexpr std::uint32_t misc_info_stream = 15;
inline constexpr std::uint32_t linux_cpu_info_stream = 0x47670003;
inline constexpr std::uint32_t linux_proc_status_stream = 0x47670004;
inline constexpr std::uint32_t linux_cmd_line_stream = 0x47670006;
inline constexpr std::uint32_t linux_auxv_stream = 0x47670008;
inline constexpr std::uint32_t linux_maps_stream = 0x47670009;
// Ours: the crashed program's own exception records, as it described them.
inline constexpr std::uint32_t original_exception_records_stream = 0x54530001;

inline constexpr std::uint32_t header_size = 32;
inline constexpr std::uint32_t directory_entry_size = 12;
inline constexpr std::uint32_t thread_size = 48;
inline constexpr std::uint32_t module_size = 108;
inline constexpr std::uint32_t memory_descriptor_size = 16;
inline constexpr std::uint32_t memory_descriptor64_size = 16;
inline constexpr std::uint32_t exception_stream_size = 168;
inline constexpr std::uint32_t system_info_size = 56;
inline constexpr std::uint32_t misc_info_size = 24;
inline constexpr std::uint32_t handle_data_header_size = 16;
inline constexpr std::uint32_t handle_descriptor_size = 32;

inline constexpr std::uint16_t processor_architecture_amd64 = 9;
inline constexpr std::uint32_t platform_linux = 0x8201;
inline constexpr std::uint32_t misc1_process_id = 1;
inline constexpr std::uint32_t misc1_process_times = 2;
inline constexpr std::uint32_t codeview_elf_build_id = 0x4270454C;  // "BpEL"
inline constexpr std::uint32_t fixed_file_info_signature = 0xFEEF04BD;

// Where a block lies in the file.
struct location {
  std::uint32_t size = 0;
  std::uint32_t rva = 0;
};

// Little-endian serialisation of the records into a byte vector.
class byte_sink {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v) { put(&v, 2); }
  void u32(std::uint32_t v) { put(&v, 4); }
  void u64(std::uint64_t v) { put(&v, 8); }
  void loc(location l) {
    u32(l.size);
    u32(l.rva);
  }
  void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void put(const void* data, std::size_t n) {
    if (n == 0) return;
    const std::size_t at = bytes_.size();
    bytes_.resize(at + n);
    std::memcpy(bytes_.data() + at, data, n);
  }
  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace brellow::dump::detail
