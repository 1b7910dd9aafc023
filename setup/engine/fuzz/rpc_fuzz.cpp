// Arbitrary bytes as a message from the other end of the worker connection: the header and
// every payload decoder must stay inside the bytes, and a decoded value must encode back to
// the bytes it came from.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <type_traits>
#include <vector>

#include "quarn/error.hpp"
#include "setup/engine/rpc_message.hpp"

namespace {

template <class Decode, class Encode>
void round_trip(std::span<const std::uint8_t> bytes, Decode decode, Encode encode) {
  try {
    setup::payload_reader in(bytes);
    const auto value = decode(in);
    if (in.remaining() > bytes.size()) std::abort();
    setup::payload_writer out;
    encode(out, value);
    const auto again = out.take();
    const std::size_t used = bytes.size() - in.remaining();
    if (again.size() != used) std::abort();
    // Feature records carry three bytes that are not read.
    if (!std::is_same_v<std::remove_cvref_t<decltype(value)>, setup::feature_state_list> &&
        !std::equal(again.begin(), again.end(), bytes.begin()))
      std::abort();
  } catch (const quarn::details::hresult_error& e) {
    if (e.hresult() != E_INVALIDARG) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (size >= setup::rpc_header_size) {
    const auto header = setup::decode_header(bytes.first<setup::rpc_header_size>());
    const auto again = setup::encode_header(header);
    if (!std::equal(again.begin(), again.end(), bytes.begin())) std::abort();
    (void)setup::method_of_request(header.request_id);
  }
  (void)setup::error_reply_hresult(bytes);
  round_trip(
      bytes, [](auto& in) { return in.get_int(); }, [](auto& out, auto v) { out.put_int(v); });
  round_trip(
      bytes, [](auto& in) { return in.get_window(); }, [](auto& out, auto v) { out.put_window(v); });
  round_trip(
      bytes, [](auto& in) { return in.get_string(); }, [](auto& out, const auto& v) { out.put_string(v); });
  round_trip(
      bytes, [](auto& in) { return in.get_features(); },
      [](auto& out, const auto& v) { out.put_features(v); });
  round_trip(
      bytes, [](auto& in) { return in.get_pairs(); }, [](auto& out, const auto& v) { out.put_pairs(v); });
  return 0;
}
