// vintrophost theme-file [--export] FILE…, color rgb|hsl|hex|field …, color-wheel R L X Y,
// color-pick X Y LIGHT: theme file import and export into a fresh colour component, the colour
// editor's channels after one input, a pixel of the hue wheel and the colour picked on it;
// headless, English built-in catalog, default settings.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/base/utf.hpp"
#include "vintrop/host/command.hpp"
#include "vintrop/settings_ui/color_editor.hpp"
#include "vintrop/settings_ui/hue_wheel.hpp"
#include "vintrop/settings_ui/standalone_settings.hpp"
#include "vintrop/settings_ui/theme_file.hpp"

namespace {

using namespace vorn::theme;

// Accepts the text only if strtol consumes it to the end: "12" gives 12, while "12x", an empty
// text and a number too large for long give nullopt.
std::optional<long> whole_number(const std::string& text) {
  char* end = nullptr;
  // strtol reports overflow through errno but does not reset it on success, so a value left by an
  // earlier call would make a good number look bad.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The empty text needs its own test: strtol returns 0 for it with end already at the terminator,
  // which would otherwise pass as a valid zero.
  if (text.empty() || *end != '\0' || errno != 0) return std::nullopt;
  return v;
}

// The same strict reading as whole_number(), for floats. strtof also takes exponents, "inf" and
// "nan", so a caller can receive a value that is not finite.
std::optional<float> real_number(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0) return std::nullopt;
  return v;
}

// Up to four decimals, trailing zeros dropped ("1", "0.5", "0.1234").
std::string decimals(float v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4f", double(v));
  std::string s = buffer;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // Once the zeros are gone a whole number still ends in its point: 1.0000 has become "1." here
  // and leaves as "1", while 0.5000 is already "0.5".
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -0.00001 rounds to "-0.0000" and is trimmed to "-0"; the sign is
  // dropped so that it prints like any other zero.
  if (s == "-0") s = "0";
  return s;
}

void print_channels(const color_channels& c, bool with_hex) {
  std::printf("%d %d %d %d %d %d %d", c.red, c.green, c.blue, c.alpha, c.hue, c.saturation, c.lightness);
  if (with_hex) std::printf(" %s", tess::utf16_to_utf8(hex_text(c)).c_str());
  std::printf("\n");
}

// Returns the exit code 2 so that a handler can print its usage and leave in one statement.
int usage(const char* text) {
  std::fprintf(stderr, "usage: vintrophost %s\n", text);
  return 2;
}

int run_theme_file(const vintrophost::args_t& args) {
  bool export_after = false;
  std::size_t at = 0;
  // Moves the start past the flag, so --export with no file after it fails the size test below and
  // prints the usage.
  if (!args.empty() && args[0] == "--export") export_after = true, at = 1;
  if (args.size() <= at) return usage("theme-file [--export] FILE...");
  setenv("TESS_DISPLAY", "headless", 1);
  vorn::settings::standalone_settings environment;
  // All files go into this one site, in argument order, so each import works on what the earlier
  // ones left. A failed file prints its message and the loop goes on; the exit code stays 0.
  const auto site = make_standalone_theme_site();
  for (std::size_t i = at; i < args.size(); ++i) {
    const theme_import_result result = import_theme_file(*site, args[i]);
    if (result.ok())
      std::printf("ok\n");
    else
      std::printf("error: %s\n",
                  tess::utf16_to_utf8(theme_import_message(&environment.catalog(), result)).c_str());
  }
  if (export_after) std::printf("%s\n", theme_text(*site).c_str());
  return 0;
}

int run_color(const vintrophost::args_t& args) {
  constexpr const char* text = "color rgb R G B | hsl H S L | hex TEXT | field INDEX TEXT";
  if (args.empty()) return usage(text);
  color_channels c;
  c.set_from_color({0, 0, 0, 1});  // a new editor shows opaque black
  const std::string& kind = args[0];
  if ((kind == "rgb" || kind == "hsl") && args.size() == 4) {
    // Index of the first channel to fill: red, green and blue start at 0, hue, saturation and
    // lightness at 4.
    const int first = kind == "rgb" ? 0 : 4;
    for (int i = 0; i < 3; ++i) {
      const auto v = whole_number(args[std::size_t(i) + 1]);
      if (!v) return usage(text);
      // The inner clamp works on the long before it is narrowed. Where long has 64 bits, casting
      // 4294967297 directly would wrap to 1; here it becomes INT32_MAX and then the channel's
      // maximum.
      channel_at(c, first + i) = std::clamp<std::int32_t>(
          std::int32_t(std::clamp<long>(*v, INT32_MIN, INT32_MAX)), 0, channel_max(first + i));
    }
    // Only one triple was typed in, so the other is derived from it; otherwise the printed line
    // would mix new values with those of the initial black.
    if (first == 0)
      c.update_hsl_from_rgb();
    else
      c.update_rgb_from_hsl();
  } else if (kind == "hex" && args.size() == 2) {
    set_hex(c, tess::utf8_to_utf16(args[1]));
  } else if (kind == "field" && args.size() == 3) {
    const auto index = whole_number(args[1]);
    if (!index || *index < 0 || *index > 6) return usage(text);
    // Text that does not parse as a channel value leaves the color untouched, so the initial black
    // is printed and the command still returns 0.
    if (const auto v = parse_channel_text(tess::utf8_to_utf16(args[2]))) set_channel(c, int(*index), *v);
  } else {
    return usage(text);
  }
  print_channels(c, true);
  return 0;
}

int run_color_wheel(const vintrophost::args_t& args) {
  if (args.size() != 4) return usage("color-wheel R L X Y");
  std::optional<float> v[4];
  for (int i = 0; i < 4; ++i)
    if (!(v[i] = real_number(args[std::size_t(i)]))) return usage("color-wheel R L X Y");
  hue_wheel wheel;
  // The property takes a raw pointer and a byte count, here the address of the float inside the
  // optional and its 4 bytes. The values are read back through radius() and luminance() below, so
  // the color comes from what the wheel holds.
  wheel.set_value(hue_wheel::radius_property, &*v[0], 4);
  wheel.set_value(hue_wheel::luminance_property, &*v[1], 4);
  const D2D1_COLOR_F c = hue_wheel::color_at(wheel.radius(), wheel.luminance(), *v[2], *v[3]);
  std::printf("%s %s %s %s\n", decimals(c.r).c_str(), decimals(c.g).c_str(), decimals(c.b).c_str(),
              decimals(c.a).c_str());
  return 0;
}

int run_color_pick(const vintrophost::args_t& args) {
  if (args.size() != 3) return usage("color-pick X Y LIGHT");
  const auto x = real_number(args[0]), y = real_number(args[1]);
  const auto light = whole_number(args[2]);
  if (!x || !y || !light) return usage("color-pick X Y LIGHT");
  color_channels edited;
  edited.set_from_color({0, 0, 0, 1});
  // Sets lightness, channel 6, on top of black. The clamp to 0..100 runs on the long, before the
  // cast could cut it.
  set_channel(edited, 6, std::int32_t(std::clamp<long>(*light, 0, 100)));
  // X and Y are read against this fixed box of 100 by 100 at the origin.
  const wheel_box box{0, 0, 100, 100};
  print_channels(picked_channels(wheel_color_at(box, edited, *x, *y), edited), false);
  return 0;
}

vintrophost::command_registration theme_file_reg{
    {"theme-file", "theme-file [--export] FILE...", &run_theme_file}};
vintrophost::command_registration color_reg{
    {"color", "color rgb R G B | hsl H S L | hex TEXT | field INDEX TEXT", &run_color}};
vintrophost::command_registration color_wheel_reg{{"color-wheel", "color-wheel R L X Y", &run_color_wheel}};
vintrophost::command_registration color_pick_reg{{"color-pick", "color-pick X Y LIGHT", &run_color_pick}};

}  // namespace
