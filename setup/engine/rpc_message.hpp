// The messages between the setup UI and its elevated worker: the 12-byte header, the four
// kinds, the ten request ids and the payload encodings, with decoders that check every length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.hpp"
#include "setup/engine/command_line.hpp"
#include "setup/engine/setup_ui.hpp"

namespace setup {

inline constexpr std::size_t rpc_header_size = 12;
// Payloads above this are refused by the reader (the header's 32-bit length could ask for 4 GiB).
inline constexpr std::uint32_t rpc_max_payload = 16u << 20;
inline constexpr std::uint32_t rpc_sequence_mask = 0x3FFFFFFF;

enum class rpc_kind : std::uint32_t {
  request = 0x00000000,
  one_way = 0x40000000,
  reply = 0x80000000,
  error_reply = 0xC0000000,
};

inline constexpr rpc_kind kind_of(std::uint32_t word0) { return rpc_kind(word0 & 0xC0000000u); }
inline constexpr std::uint32_t make_word0(rpc_kind kind, std::uint32_t sequence) {
  return (sequence & rpc_sequence_mask) | std::uint32_t(kind);
}

struct rpc_message {
  std::uint32_t word0 = 0;
  std::uint32_t request_id = 0;
  std::vector<std::uint8_t> payload;
};

struct rpc_header {
  std::uint32_t word0 = 0;
  std::uint32_t request_id = 0;
  std::uint32_t length = 0;
};
std::array<std::uint8_t, rpc_header_size> encode_header(const rpc_header& header);
rpc_header decode_header(std::span<const std::uint8_t, rpc_header_size> bytes);

// The requests, by the method slot that handles them.
enum rpc_method : std::uint32_t {
  method_set_progress_range = 0,
  method_set_progress = 1,
  method_allow_cancel = 2,
  method_set_status = 3,
  method_get_feature_selection = 4,
  method_add_file_in_use = 5,
  method_resolve_files_in_use = 6,
  method_restart_applications = 7,
  method_owner_window = 8,
  method_get_properties = 9,
  rpc_method_count = 10,
};
// The request id of each method slot.
inline constexpr std::uint32_t rpc_request_ids[rpc_method_count] = {
    0xaef3ef0c, 0x9269f13f, 0x547bf0c4, 0x40504b8f, 0xde4ad26c,
    0x1965e418, 0x73796caa, 0x44984914, 0x2fa52d07, 0x2ac1be6e,
};
// The method slot of a request id, or nothing for an id outside the table.
std::optional<rpc_method> method_of_request(std::uint32_t request_id);

// Appends encoded values to a payload.
class payload_writer {
 public:
  payload_writer& put_int(std::int32_t v);
  payload_writer& put_u32(std::uint32_t v);
  payload_writer& put_bool(bool v);
  payload_writer& put_window(std::uint64_t handle_value);
  payload_writer& put_string(std::u16string_view s);
  payload_writer& put_features(const feature_state_list& features);
  payload_writer& put_pairs(const string_pair_list& pairs);
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads encoded values from a payload; a value that does not fit in what is left throws
// E_INVALIDARG, as does a count that promises more records than the bytes can hold.
class payload_reader {
 public:
  explicit payload_reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::int32_t get_int();
  std::uint32_t get_u32();
  bool get_bool();
  std::uint64_t get_window();
  std::u16string get_string();
  feature_state_list get_features();
  string_pair_list get_pairs();
  std::size_t remaining() const { return bytes_.size() - at_; }

 private:
  std::span<const std::uint8_t> take(std::size_t n);
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// The HRESULT an error reply carries: its 4-byte payload, else E_FAIL.
HRESULT error_reply_hresult(std::span<const std::uint8_t> payload);

}  // namespace setup
