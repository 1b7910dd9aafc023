/*
 * Turns what the desktop publishes, a binary settings blob, resource text, a screen size and a
 * theme name, into plain values. The blob is walked by a cursor that checks the bytes left before
 * each read, and parsing stops at the first read that fails, with the settings stored so far kept.
 * The functions share no state.
 */
#include "platform/window/x11/detail/xsettings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/base/display_units.hpp"

namespace tess::x11::detail {

namespace {

// The position never passes the end, so size minus position cannot wrap; a failed read leaves it
// where it was. The bytes are only viewed and must outlive the reader.
class reader {
 public:
  reader(std::span<const std::uint8_t> bytes, bool big_endian) : bytes_(bytes), big_(big_endian) {}
  bool skip(std::size_t n) {
    if (bytes_.size() - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  bool u8(std::uint8_t& v) {
    if (pos_ >= bytes_.size()) return false;
    v = bytes_[pos_++];
    return true;
  }
  bool u16(std::uint16_t& v) {
    if (bytes_.size() - pos_ < 2) return false;
    auto a = bytes_[pos_], b = bytes_[pos_ + 1];
    v = static_cast<std::uint16_t>(big_ ? (a << 8) | b : (b << 8) | a);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (bytes_.size() - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      // Takes the most significant byte first in either order: little-endian 01 02 00 00 is read
      // from its end and gives 0x0201, or 513.
      std::uint32_t byte = bytes_[pos_ + (big_ ? i : 3 - i)];
      v = (v << 8) | byte;
    }
    pos_ += 4;
    return true;
  }
  // A string of `n` bytes padded to a multiple of four.
  bool text(std::size_t n, std::string& out) {
    std::size_t padded = (n + 3) & ~std::size_t{3};
    // Both lengths are tested because the rounding can wrap: with a 32-bit size_t, 0xFFFFFFFF
    // would pad to 0.
    if (n > bytes_.size() - pos_ || padded > bytes_.size() - pos_) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += padded;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool big_;
  std::size_t pos_ = 0;
};

}  // namespace

bool parse_xsettings(std::span<const std::uint8_t> blob, desktop_settings& out) {
  if (blob.empty()) return false;
  reader r(blob, blob[0] != 0);  // byte 0: LSBFirst (0) or MSBFirst (1)
  std::uint32_t serial = 0, count = 0;
  // The serial is read just to get past it.
  if (!r.skip(4) || !r.u32(serial) || !r.u32(count)) return false;
  // A count beyond the entries there ends in a failed read once the bytes run out.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t type = 0;
    std::uint16_t name_length = 0;
    std::string name;
    std::uint32_t last_change = 0;
    if (!r.u8(type) || !r.skip(1) || !r.u16(name_length) || !r.text(name_length, name) || !r.u32(last_change))
      return false;
    if (type == 0) {  // integer
      std::uint32_t value = 0;
      if (!r.u32(value)) return false;
      // Integers are signed: 0xFFFFFFFF is stored as -1.
      auto v = static_cast<std::int32_t>(value);
      if (name == "Net/DoubleClickTime") out.double_click_ms = v;
      if (name == "Net/DndDragThreshold") out.drag_threshold = v;
      if (name == "Xft/DPI") out.dpi_1024 = v;
    } else if (type == 1) {  // string
      std::uint32_t length = 0;
      std::string value;
      if (!r.u32(length) || !r.text(length, value)) return false;
      if (name == "Net/ThemeName") out.theme = value;
    } else if (type == 2) {  // colour: four 16-bit channels
      if (!r.skip(8)) return false;
    } else {
      // The length of an unknown type is unknown, so the next entry cannot be found.
      return false;
    }
  }
  return true;
}

std::optional<int> xft_dpi(std::string_view resources) {
  while (!resources.empty()) {
    auto end = resources.find('\n');
    // Without a newline, end is npos and the rest is the last line.
    auto line = resources.substr(0, end);
    resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
    constexpr std::string_view key = "Xft.dpi:";
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    double value = 0;
    auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    // The first matching line decides, even when its value is unusable. The negated range test
    // also turns away NaN, which from_chars accepts.
    if (ec != std::errc{} || !(value >= 24 && value <= 960)) return std::nullopt;
    return static_cast<int>(std::lround(value));
  }
  return std::nullopt;
}

int screen_dpi(int width_pixels, int width_millimetres) {
  constexpr int lowest = static_cast<int>(default_dpi), highest = 5 * lowest;
  constexpr int step = lowest / 4;  // 25 %
  if (width_pixels <= 0 || width_millimetres <= 0) return lowest;
  const double dpi = width_pixels * 25.4 / width_millimetres;
  // Rounds to the nearest step of 24: 2560 pixels on 597 mm are about 108.9 DPI, 4.54 steps, so 5
  // steps or 120.
  const int stepped = static_cast<int>(std::lround(dpi / step)) * step;
  return std::clamp(stepped, lowest, highest);
}

theme_preference preference_of_theme(std::string_view theme) {
  std::string lower(theme);
  // The unsigned char matters: tolower is undefined for negative values, which bytes beyond ASCII
  // can be.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Tested before "dark", so that a name with both, such as "HighContrastDark", counts as high
  // contrast.
  if (lower.find("highcontrast") != std::string::npos) return theme_preference::high_contrast;
  if (lower.find("dark") != std::string::npos) return theme_preference::dark;
  return theme_preference::light;
}

}  // namespace tess::x11::detail
