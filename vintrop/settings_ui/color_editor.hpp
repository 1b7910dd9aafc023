// The colour editor's rules without windows: reading a channel field and the HEX field, setting
// one channel (the other half follows), the HEX text of a colour, and the colour of a point of
// the hue wheel's box. The Colors page drives its fields, trackbars and wheel through these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vintrop/settings_ui/color_channels.hpp"

namespace vorn::theme {

// The channel fields and HEX field accept at most this many characters.
inline constexpr std::size_t editor_text_limit = 260;

// A decimal number as std::stoi reads it (leading white space, a sign, digits up to the first
// other character); none without digits, beyond 32 bits or over the text limit.
std::optional<std::int32_t> parse_channel_text(std::u16string_view text);

// The red, green and blue of a HEX text: 3 digits ("abc" is aa bb cc) or 6; none for any other
// length, a character that is no hexadecimal digit, or over the text limit.
struct rgb_bytes {
  std::int32_t red, green, blue;
};
std::optional<rgb_bytes> parse_hex_text(std::u16string_view text);

// Six lower-case hexadecimal digits of red, green and blue.
std::u16string hex_text(const color_channels& channels);

// Sets channel `index` to `value` clamped to its range and recomputes the other half (RGB from
// HSL or HSL from RGB; alpha changes nothing else).
void set_channel(color_channels& channels, int index, std::int32_t value);

// Red, green and blue from a HEX text; alpha stays. False (nothing changed) when it does not read.
bool set_hex(color_channels& channels, std::u16string_view text);

// The square box of the wheel in DIPs.
struct wheel_box {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool contains(float x, float y) const noexcept { return left <= x && x < right && top <= y && y < bottom; }
};

// The colour of the wheel at (x, y) for the lightness and alpha (percent) of `edited`: hue from
// the angle (0 up, clockwise), saturation from the distance (clamped to the rim).
D2D1_COLOR_F wheel_color_at(const wheel_box& box, const color_channels& edited, float x, float y) noexcept;

// The channels of a picked colour: red, green, blue and HSL from the colour, alpha from `edited`.
color_channels picked_channels(const D2D1_COLOR_F& color, const color_channels& edited) noexcept;

}  // namespace vorn::theme
