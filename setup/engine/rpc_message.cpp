/*
 * Encodes and decodes the header and payload values as little-endian bytes, whatever the machine's
 * own order. Each put has a get that reads the same layout, and since nothing in a payload names
 * its types, both ends must use the same sequence. The payload reader goes through take, which
 * checks the length and advances; counts are also checked before memory is set aside for them.
 */
#include "setup/engine/rpc_message.hpp"

#include <algorithm>
#include <cstring>

#include "quarn/error.hpp"

namespace setup {
namespace {

// 16 id bytes, one state byte and three zero bytes.
constexpr std::size_t feature_record_size = 20;

void put_le32(std::uint8_t* at, std::uint32_t v) {
  // Lowest byte first: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(v >> (8 * i));
}
std::uint32_t get_le32(const std::uint8_t* at) {
  return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
         std::uint32_t(at[3]) << 24;
}

}  // namespace

std::array<std::uint8_t, rpc_header_size> encode_header(const rpc_header& header) {
  std::array<std::uint8_t, rpc_header_size> bytes{};
  put_le32(bytes.data(), header.word0);
  put_le32(bytes.data() + 4, header.request_id);
  put_le32(bytes.data() + 8, header.length);
  return bytes;
}

rpc_header decode_header(std::span<const std::uint8_t, rpc_header_size> bytes) {
  return {get_le32(bytes.data()), get_le32(bytes.data() + 4), get_le32(bytes.data() + 8)};
}

std::optional<rpc_method> method_of_request(std::uint32_t request_id) {
  for (std::uint32_t i = 0; i < rpc_method_count; ++i)
    if (rpc_request_ids[i] == request_id) return rpc_method(i);
  return std::nullopt;
}

payload_writer& payload_writer::put_u32(std::uint32_t v) {
  const std::size_t at = bytes_.size();
  bytes_.resize(at + 4);
  put_le32(bytes_.data() + at, v);
  return *this;
}

payload_writer& payload_writer::put_int(std::int32_t v) { return put_u32(std::uint32_t(v)); }

payload_writer& payload_writer::put_bool(bool v) {
  bytes_.push_back(v ? 1 : 0);
  return *this;
}

payload_writer& payload_writer::put_window(std::uint64_t handle_value) {
  put_u32(std::uint32_t(handle_value));
  return put_u32(std::uint32_t(handle_value >> 32));
}

payload_writer& payload_writer::put_string(std::u16string_view s) {
  // The count is in UTF-16 units, not bytes, and no terminator follows: "ab" is 02 00 00 00 61 00
  // 62 00.
  put_u32(std::uint32_t(s.size()));
  for (const char16_t unit : s) {
    bytes_.push_back(std::uint8_t(unit));
    bytes_.push_back(std::uint8_t(unit >> 8));
  }
  return *this;
}

payload_writer& payload_writer::put_features(const feature_state_list& features) {
  put_u32(std::uint32_t(features.size()));
  for (const feature_state& f : features) {
    bytes_.insert(bytes_.end(), f.id.begin(), f.id.end());
    bytes_.push_back(f.state);
    bytes_.insert(bytes_.end(), 3, 0);
  }
  return *this;
}

payload_writer& payload_writer::put_pairs(const string_pair_list& pairs) {
  put_u32(std::uint32_t(pairs.size()));
  for (const auto& [name, value] : pairs) put_string(name).put_string(value);
  return *this;
}

std::span<const std::uint8_t> payload_reader::take(std::size_t n) {
  // Compared with what is left rather than by adding to at_, so a huge n cannot overflow; a
  // refused read leaves at_ where it was.
  if (n > remaining()) quarn::details::throw_hresult(E_INVALIDARG);
  auto piece = bytes_.subspan(at_, n);
  at_ += n;
  return piece;
}

std::uint32_t payload_reader::get_u32() { return get_le32(take(4).data()); }
std::int32_t payload_reader::get_int() { return std::int32_t(get_u32()); }
bool payload_reader::get_bool() { return take(1)[0] != 0; }

std::uint64_t payload_reader::get_window() {
  // Read in its own statement: the operands of | may be evaluated in either order, which could
  // swap the halves.
  const std::uint64_t low = get_u32();
  return low | std::uint64_t(get_u32()) << 32;
}

std::u16string payload_reader::get_string() {
  const std::uint32_t units = get_u32();
  // Divides instead of doubling units, which could wrap in 32 bits: 0x80000001 doubled is 2. With
  // 5 bytes left, at most 2 units pass.
  if (units > remaining() / 2) quarn::details::throw_hresult(E_INVALIDARG);
  const auto bytes = take(std::size_t(units) * 2);
  std::u16string s(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) s[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return s;
}

feature_state_list payload_reader::get_features() {
  const std::uint32_t count = get_u32();
  // Checked before the list is allocated: 39 bytes left allow one record, and a count of 2 throws.
  if (count > remaining() / feature_record_size) quarn::details::throw_hresult(E_INVALIDARG);
  feature_state_list features(count);
  for (feature_state& f : features) {
    const auto record = take(feature_record_size);
    std::copy_n(record.begin(), f.id.size(), f.id.begin());
    f.state = record[16];
  }
  return features;
}

string_pair_list payload_reader::get_pairs() {
  const std::uint32_t count = get_u32();
  // Each pair takes at least two empty strings.
  if (count > remaining() / 8) quarn::details::throw_hresult(E_INVALIDARG);
  string_pair_list pairs;
  pairs.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Read before the call below, as its arguments have no fixed order of evaluation.
    std::u16string name = get_string();
    pairs.emplace_back(std::move(name), get_string());
  }
  return pairs;
}

HRESULT error_reply_hresult(std::span<const std::uint8_t> payload) {
  // A payload of another size gives E_FAIL instead of throwing, so complete_call can still finish
  // the waiting call.
  return payload.size() == 4 ? HRESULT(get_le32(payload.data())) : E_FAIL;
}

}  // namespace setup
