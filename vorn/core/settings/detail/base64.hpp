// Standard base64 (A-Z a-z 0-9 + /, "=" padding) for byte blocks in JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn::nsm::details {

void base64_append(std::string& out, std::span<const std::uint8_t> bytes);
// Decoded size of a base64 text, or nullopt when its length is not a multiple of 4.
std::optional<std::size_t> base64_size(std::string_view text);
// Decodes into `out` (exactly base64_size bytes); false on a character outside the alphabet.
bool base64_decode(std::string_view text, std::span<std::uint8_t> out);

}  // namespace vorn::nsm::details
