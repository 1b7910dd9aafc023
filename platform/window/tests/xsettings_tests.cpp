/*
 * Checks the readers of desktop settings: the binary XSETTINGS blob, the Xft.dpi text resource,
 * theme names and the physical screen size. blob_writer builds valid blobs setting by setting, and
 * the tests read them back, cut them short or give them a false length. The optional fields of
 * desktop_settings show what was found.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/x11/detail/xsettings.hpp"

namespace {

using tess::x11::detail::desktop_settings;

// A settings blob in the little-endian form: header, then (type, name, serial, value).
struct blob_writer {
  // Byte order mark, 0 for little-endian, and three unused bytes. The constructor adds a serial
  // and the count, which makes a header of 12 bytes.
  std::vector<std::uint8_t> bytes{0, 0, 0, 0};
  int count = 0;
  blob_writer() { u32(7), u32(0); }
  // Lowest byte first: 350 is 0x15E and becomes 5E 01 00 00.
  blob_writer& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  // Pads to four bytes by the size of the whole blob, which works because each string starts on a
  // multiple of four. "Net/ThemeName" has 13 bytes and gets 3 zeros.
  void text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    while (bytes.size() % 4) bytes.push_back(0);
  }
  void head(std::uint8_t type, const std::string& name) {
    bytes.push_back(type);
    bytes.push_back(0);
    bytes.push_back(static_cast<std::uint8_t>(name.size()));
    bytes.push_back(static_cast<std::uint8_t>(name.size() >> 8));
    text(name);
    u32(0);
    ++count;
    // Rewrites the count at byte 8 after each setting, so the blob is complete at every step.
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  }
  blob_writer& integer(const std::string& name, std::int32_t v) {
    head(0, name);
    return u32(static_cast<std::uint32_t>(v));
  }
  blob_writer& string(const std::string& name, const std::string& v) {
    head(1, name);
    // The length is that of the text without its padding.
    u32(static_cast<std::uint32_t>(v.size()));
    text(v);
    return *this;
  }
  blob_writer& colour(const std::string& name) {
    head(2, name);
    return u32(0).u32(0);
  }
};

TEST(xsettings, ReadsTheSettingsTheWindowSystemUses) {
  blob_writer b;
  // The colour stands between the others on purpose: a reader that skips it by the wrong size
  // misreads what follows. The DPI is stored times 1024.
  b.integer("Net/DoubleClickTime", 350)
      .colour("Gtk/Colour")
      .string("Net/ThemeName", "Adwaita-dark")
      .integer("Xft/DPI", 144 * 1024)
      .integer("Net/DndDragThreshold", 8);
  desktop_settings s;
  ASSERT_TRUE(tess::x11::detail::parse_xsettings(b.bytes, s));
  EXPECT_EQ(s.double_click_ms, 350);
  EXPECT_EQ(s.theme, "Adwaita-dark");
  EXPECT_EQ(s.dpi_1024, 144 * 1024);
  EXPECT_EQ(s.drag_threshold, 8);
}

TEST(xsettings, TruncatedOrLyingBlobsAreRefusedWithoutReadingPastTheEnd) {
  blob_writer b;
  b.integer("Net/DoubleClickTime", 350).string("Net/ThemeName", "HighContrast");
  // Tries each shorter length. Even a cut just after the first setting must fail, because the
  // header promises two; the last string has 12 bytes and no padding, so each cut removes needed
  // data.
  for (std::size_t cut = 0; cut < b.bytes.size(); ++cut) {
    desktop_settings s;
    std::vector<std::uint8_t> part(b.bytes.begin(), b.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(tess::x11::detail::parse_xsettings(part, s)) << cut;
  }
  // A string length far beyond the blob.
  blob_writer lying;
  // Writes a proper setting head and then a length with no text behind it.
  lying.head(1, "Net/ThemeName");
  lying.u32(0x7FFFFFF0u);
  desktop_settings s;
  EXPECT_FALSE(tess::x11::detail::parse_xsettings(lying.bytes, s));
  EXPECT_FALSE(s.theme.has_value());
}

// Fractions are rounded, 96.4 to 96, while words, zero and an absent entry give no value.
// HighContrastInverse counts as high contrast.
TEST(xsettings, XftDpiAndThemePreference) {
  EXPECT_EQ(tess::x11::detail::xft_dpi("Xft.antialias:\t1\nXft.dpi:\t120\n"), 120);
  EXPECT_EQ(tess::x11::detail::xft_dpi("Xft.dpi: 96.4"), 96);
  EXPECT_FALSE(tess::x11::detail::xft_dpi("Xft.dpi:\tlots").has_value());
  EXPECT_FALSE(tess::x11::detail::xft_dpi("Xft.dpi:\t0").has_value());
  EXPECT_FALSE(tess::x11::detail::xft_dpi("Xcursor.size: 24").has_value());
  using tess::x11::detail::theme_preference;
  EXPECT_EQ(tess::x11::detail::preference_of_theme("Adwaita"), theme_preference::light);
  EXPECT_EQ(tess::x11::detail::preference_of_theme("Adwaita-dark"), theme_preference::dark);
  EXPECT_EQ(tess::x11::detail::preference_of_theme("HighContrastInverse"), theme_preference::high_contrast);
}

// The screen's own size (a virtual server's -dpi) in 25 % steps; nonsense sizes give 96.
TEST(xsettings, ScreenDpiFromItsSizeInQuarterSteps) {
  // DPI is pixels * 25.4 / millimetres, taken to the nearest step of 24. For 325 mm that is about
  // 100, so 96; for 271 mm about 120. The 1000 mm screen stays at 96 and the 10 mm one stops at
  // 480.
  struct screen_case {
    int pixels, millimetres, dpi;
  } cases[] = {{1280, 339, 96}, {1280, 325, 96}, {1280, 226, 144}, {1280, 271, 120},
               {1280, 0, 96},   {0, 300, 96},    {1280, 1000, 96}, {1280, 10, 480}};
  for (const auto& c : cases)
    EXPECT_EQ(tess::x11::detail::screen_dpi(c.pixels, c.millimetres), c.dpi)
        << c.pixels << "/" << c.millimetres;
}

}  // namespace
