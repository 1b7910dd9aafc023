// Value kinds, writer tags and collection capability bits of structured settings storage,
// and the headers a reader hands out for members and objects.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/guid.hpp"

namespace vorn::nsm::details {

// Value kinds (reader) and declared kinds (writer tags).
inline constexpr std::int32_t kind_bool = 0x01;
inline constexpr std::int32_t kind_number = 0x02;
inline constexpr std::int32_t kind_string = 0x04;
inline constexpr std::int32_t kind_array = 0x08;
inline constexpr std::int32_t kind_object = 0x10;
inline constexpr std::int32_t kind_guid = 0x20;
inline constexpr std::int32_t kind_present = 0x80;
inline constexpr std::int32_t kind_time = 0x100;
inline constexpr std::int32_t kind_end = std::int32_t(0x80000000u);
// Writer tag: integers as hexadecimal text (JSON only).
inline constexpr std::uint32_t tag_hex = 0x40;
// Member version, bits 9-12 of kinds and tags.
inline constexpr int version_shift = 9;
inline constexpr std::uint32_t version_mask = 0xFu << version_shift;

constexpr std::uint32_t version_of(std::int64_t kind_or_tag) noexcept {
  return (std::uint32_t(kind_or_tag) & version_mask) >> version_shift;
}
constexpr std::uint32_t with_version(std::uint32_t tag, std::uint32_t version) noexcept {
  return (tag & ~version_mask) | ((version & 0xF) << version_shift);
}
constexpr bool is_end(std::int32_t kind) noexcept { return kind < 0; }

// Collection capability bits.
inline constexpr std::uint32_t cap_binary = 0x01;
inline constexpr std::uint32_t cap_binary_alt = 0x02;
inline constexpr std::uint32_t cap_raw = 0x04;
inline constexpr std::uint32_t cap_omit_defaults = 0x08;
inline constexpr std::uint32_t cap_sorted = 0x10;

// Load flags.
inline constexpr std::uint32_t load_replace = 0x01;
// A member whose value cannot be read keeps what it had and the load goes on (readers that can
// go back to a value's start only); the first such failure is kept in the context.
inline constexpr std::uint32_t load_lenient = 0x100;

// Stored name of the empty map key or item name.
inline constexpr std::string_view empty_key_name = "$${empty-value}$$";

// 100-ns intervals since 1970-01-01 UTC.
using time_point = std::int64_t;

struct member_header {
  std::string_view name;  // valid until the next reader call
  std::int32_t kind = kind_end;
};

struct object_header {
  std::int32_t count = -1;
  std::uint32_t version = 0;
  GUID type{};
};

}  // namespace vorn::nsm::details
