// The theme tables: per class, the colours of parts and states in a light and a dark variant
// and the natural sizes of parts at 96 DPI.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/base/types.hpp"

namespace tess::comctl::detail {

// Stands for the accent colour (lightened in the dark variant) in a table.
constexpr DWORD accent_color = 0x01000000;

struct theme_color {
  int part, state, property;
  DWORD light, dark;  // COLORREF or accent_color
};
struct theme_size {
  int part;
  SIZE size;
};
struct theme_class {
  std::u16string_view name;
  std::span<const theme_color> colors;
  std::span<const theme_size> sizes;
};

// By name, ignoring ASCII case; null when there is no table.
const theme_class* find_theme_class(std::u16string_view name) noexcept;
// (part, state), then (part, 0), then (0, 0); the accent placeholder resolved.
std::optional<DWORD> theme_color_of(const theme_class& cls, bool dark, int part, int state, int property,
                                    DWORD accent) noexcept;
std::optional<SIZE> theme_size_of(const theme_class& cls, int part) noexcept;

}  // namespace tess::comctl::detail
