// Package and component versions: four numbers, read from "a.b.c.d" or from a single number
// N packed as (N/10^8, N/10^6 % 100, N/10^4 % 100, N % 10^4).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

struct version_t {
  std::uint32_t major = 0, minor = 0, revision = 0, build = 0;

  auto operator<=>(const version_t&) const = default;
  // Every part fits the 16 bits that the stored form gives it.
  bool fits_packed() const noexcept { return (major | minor | revision | build) <= 0xFFFF; }
  // Parts of 16 bits from the top (only meaningful when fits_packed()).
  std::uint64_t packed() const noexcept;
  static version_t from_packed(std::uint64_t value) noexcept;
  // "a.b.c.d"; display form "a.bb.cc.dddd" with zero padding.
  std::u16string text() const;
  std::u16string display_text() const;
};

// Strict "a.b.c.d" (each a full 32-bit decimal number), else the leading number of the text.
version_t parse_version(std::u16string_view text);

}  // namespace setup
