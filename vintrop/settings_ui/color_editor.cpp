/*
 * Reads typed channel and HEX text, applies one edit to a colour's seven channels and maps a point
 * of the hue wheel to a colour. The two parsers report unusable text as an empty optional, so
 * set_hex can return before it writes anything. Edits keep the half that was set as it is and
 * derive the other half from it.
 */
#include "vintrop/settings_ui/color_editor.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "vorn/ui/theme/color_math.hpp"

namespace vorn::theme {

std::optional<std::int32_t> parse_channel_text(std::u16string_view text) {
  if (text.size() > editor_text_limit) return std::nullopt;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const std::size_t first_digit = i;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Checked after each digit, so a long run of digits cannot overflow the 64-bit value. The
    // extra 1 lets 2147483648 through for the case with a minus sign.
    if (value > std::int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  // A sign or white space without a digit behind it is not a number.
  if (i == first_digit) return std::nullopt;
  if (negative) value = -value;
  // Turns away 2147483648 without a minus sign, which the loop let pass.
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return std::int32_t(value);
}

std::optional<rgb_bytes> parse_hex_text(std::u16string_view text) {
  if (text.size() != 3 && text.size() != 6) return std::nullopt;
  std::uint32_t value = 0;
  for (char16_t c : text) {
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return std::nullopt;
    value = value << 4 | std::uint32_t(digit);
    // The short form pushes each digit twice: 1f0 builds 11ff00, which is 17, 255 and 0.
    if (text.size() == 3) value = value << 4 | std::uint32_t(digit);
  }
  return rgb_bytes{std::int32_t(value >> 16 & 0xFF), std::int32_t(value >> 8 & 0xFF),
                   std::int32_t(value & 0xFF)};
}

std::u16string hex_text(const color_channels& channels) {
  static constexpr char16_t digits[] = u"0123456789abcdef";
  std::u16string text;
  for (std::int32_t v : {channels.red, channels.green, channels.blue}) {
    const auto byte = std::uint32_t(std::clamp(v, 0, 255));
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

void set_channel(color_channels& channels, int index, std::int32_t value) {
  if (index < 0 || index > 6) return;
  channel_at(channels, index) = std::clamp(value, 0, channel_max(index));
  // Alpha, index 3, takes neither branch. After a hue edit only RGB is derived, so the hue of a
  // grey is kept although RGB does not show it.
  if (index < 3)
    channels.update_hsl_from_rgb();
  else if (index > 3)
    channels.update_rgb_from_hsl();
}

bool set_hex(color_channels& channels, std::u16string_view text) {
  const auto rgb = parse_hex_text(text);
  if (!rgb) return false;
  channels.red = rgb->red;
  channels.green = rgb->green;
  channels.blue = rgb->blue;
  channels.update_hsl_from_rgb();
  return true;
}

D2D1_COLOR_F wheel_color_at(const wheel_box& box, const color_channels& edited, float x, float y) noexcept {
  const float l = float(edited.lightness) * 0.01f;
  const float dx = x - (box.left + box.right) / 2, dy = y - (box.top + box.bottom) / 2;
  const float width = box.right - box.left;
  // Twice the distance over the width is the distance in radii. The width test keeps an unplaced,
  // empty box from dividing by zero.
  const float s = width > 0 ? std::clamp(std::sqrt(dx * dx + dy * dy) * 2 / width, 0.0f, 1.0f) : 0.0f;
  // The factor is 6/π, so the angle becomes -6..6 and the 6 added below shifts it to 0..12. A
  // point straight to the right has the angle -π/2, which gives -3 + 6 = 3 twelfths, or 90
  // degrees.
  const float h = std::atan2(-dx, dy) * 1.9098592f;
  D2D1_COLOR_F c = hsl_twelfths_to_color(h + 6, s, l);
  c.a = float(edited.alpha) * 0.01f;
  return c;
}

// Alpha does not come from the wheel, so picking a hue leaves the transparency as it was set.
color_channels picked_channels(const D2D1_COLOR_F& color, const color_channels& edited) noexcept {
  color_channels c;
  c.set_from_color(color);
  c.alpha = edited.alpha;
  return c;
}

}  // namespace vorn::theme
