// vornhost icon-render / icon-sheet: render icons of a compiled "VICON2" collection to PNG.
#include <cairo.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/display_units.hpp"
#include "vorn/core/host/command.hpp"
#include "vorn/ui/svg/collection.hpp"

namespace {

// Returns false only when the file cannot be opened; an empty file gives an empty vector and true.
bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Reads decimal, or hexadecimal after 0x: "31" and "0x1F" both give 31. from_chars does not accept
// the 0x itself, so it is skipped first. Trailing characters, a bare "0x" and values above 32 bits
// fail.
bool parse_u32(const std::string& s, std::uint32_t& v) {
  const bool hex = s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0;
  const char* b = s.data() + (hex ? 2 : 0);
  auto [p, ec] = std::from_chars(b, s.data() + s.size(), v, hex ? 16 : 10);
  return ec == std::errc() && p == s.data() + s.size() && b != p;
}

// MODE: "normal", "light" (light grey), "dark" (dark grey) or a colour "#RRGGBB".
bool parse_mode(const std::string& s, svg::color_mode& mode) {
  // The comma expression assigns the mode and then returns true. Naming std::uint32_t picks the
  // numbered kind of color_mode, as opposed to the svg::color assigned further down.
  if (s == "normal") return mode = std::uint32_t{0}, true;
  if (s == "light") return mode = std::uint32_t{1}, true;
  if (s == "dark") return mode = std::uint32_t{3}, true;
  std::uint32_t rgb;
  // The length test demands exactly six digits, and the added "0x" makes parse_u32 read them as
  // hexadecimal. "#FF8000" becomes red 255/255 = 1, green 128/255 = about 0.5 and blue 0, fully
  // opaque.
  if (s.size() == 7 && s[0] == '#' && parse_u32("0x" + s.substr(1), rgb)) {
    mode = svg::color{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1};
    return true;
  }
  return false;
}

// Exit code 2 stands for bad arguments or an unreadable file, 1 for a missing icon or a failed
// render or write.
int icon_render(const vornhost::args_t& args) {
  if (args.size() < 4 || args.size() > 5) {
    std::fprintf(stderr,
                 "usage: vornhost icon-render RESOURCE_FILE KEY SIZE OUT.png [normal|light|dark|#RRGGBB]\n");
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  if (!read_file(args[0], bytes)) {
    std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
    return 2;
  }
  std::uint32_t key, size;
  // Stays at this value, the same as "normal", when the fifth argument is left out.
  svg::color_mode mode = std::uint32_t{0};
  // The size must lie in 1 to 4096, so the later cast to a signed integer cannot change it.
  // args[4] is touched only when five arguments were given.
  if (!parse_u32(args[1], key) || !parse_u32(args[2], size) || size == 0 || size > 4096 ||
      (args.size() == 5 && !parse_mode(args[4], mode))) {
    std::fprintf(stderr, "bad key, size or mode\n");
    return 2;
  }
  svg::read_only_collection collection(bytes.data(), std::uint32_t(bytes.size()));
  const svg::document* doc = collection.find_icon(key);
  if (!doc) {
    std::fprintf(stderr, "no icon 0x%08X in %s\n", key, args[0].c_str());
    return 1;
  }
  svg::surface_t s = doc->render(std::int32_t(size), std::int32_t(size), mode, tess::default_dpi);
  if (!s || !s.write_png(args[3])) {
    std::fprintf(stderr, "cannot render or write %s\n", args[3].c_str());
    return 1;
  }
  return 0;
}

// One column per icon; rows: 16 and 32 px as designed on a light and on a dark background,
// then the light-grey rendering on light and the dark-grey rendering on dark.
int icon_sheet(const vornhost::args_t& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: vornhost icon-sheet RESOURCE_FILE OUT.png\n");
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  if (!read_file(args[0], bytes)) {
    std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
    return 2;
  }
  svg::read_only_collection collection(bytes.data(), std::uint32_t(bytes.size()));
  const auto keys = collection.list_icons();
  // Without keys the sheet would have zero width, so the command stops before creating it.
  if (keys.empty()) {
    std::fprintf(stderr, "no icons in %s\n", args[0].c_str());
    return 1;
  }
  struct row {
    int size;
    bool dark;
    std::uint32_t mode;
  };
  // The mode numbers are those parse_mode assigns: 0 for normal, 1 for light, 3 for dark. Adding a
  // row here makes the sheet taller by one cell by itself.
  const row rows[] = {{16, false, 0}, {32, false, 0}, {16, true, 0},
                      {32, true, 0},  {32, false, 1}, {32, true, 3}};
  // Sizes are in pixels. Three icons give a sheet 3 * 44 = 132 wide and 14 + 6 * 44 = 278 high,
  // the 14 being the strip for the key labels.
  const int cell = 44, label = 14;
  const int width = int(keys.size()) * cell, height = label + int(std::size(rows)) * cell;
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(sheet);
  // A new ARGB32 surface is transparent; the white fill gives the label strip, which no cell
  // covers, a background.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_font_size(cr, 7);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int x = int(i) * cell;
    char text[16];
    std::snprintf(text, sizeof text, "%08X", keys[i]);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // The point is the text's baseline, so y = 10 keeps the label within the 14-pixel strip above
    // the first row.
    cairo_move_to(cr, x + 2, 10);
    cairo_show_text(cr, text);
    const svg::document* doc = collection.find_icon(keys[i]);
    for (std::size_t r = 0; r < std::size(rows); ++r) {
      const int y = label + int(r) * cell;
      // The background is painted before the icon is looked at, so an icon that is missing or
      // fails to render leaves an empty cell and the grid stays aligned.
      const double bg = rows[r].dark ? 0.12 : 0.97;
      cairo_set_source_rgb(cr, bg, bg, bg);
      cairo_rectangle(cr, x, y, cell, cell);
      cairo_fill(cr);
      if (!doc) continue;
      svg::surface_t s = doc->render(rows[r].size, rows[r].size, rows[r].mode, tess::default_dpi);
      if (!s) continue;
      // Centres the icon in its cell: a margin of (44 - 16) / 2 = 14 pixels for size 16 and 6 for
      // size 32. Outside the source surface the paint is transparent, so neighbouring cells keep
      // their content.
      cairo_set_source_surface(cr, s.get(), x + (cell - rows[r].size) / 2, y + (cell - rows[r].size) / 2);
      cairo_paint(cr);
    }
  }
  cairo_destroy(cr);
  // If cairo could not create the sheet, the drawing calls had no effect and this call returns the
  // error. The status is kept so that the surface can be released before either exit.
  const bool ok = cairo_surface_write_to_png(sheet, args[1].c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(sheet);
  if (!ok) {
    std::fprintf(stderr, "cannot write %s\n", args[1].c_str());
    return 1;
  }
  return 0;
}

const vornhost::command_registration render_reg{
    {"icon-render", "icon-render RESOURCE_FILE KEY SIZE OUT.png [normal|light|dark|#RRGGBB]", &icon_render}};
const vornhost::command_registration sheet_reg{
    {"icon-sheet", "icon-sheet RESOURCE_FILE OUT.png", &icon_sheet}};

}  // namespace
