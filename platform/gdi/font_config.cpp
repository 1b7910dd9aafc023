#include "platform/gdi/font_config.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/base/display_units.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "platform/gdi/c_holders.hpp"

namespace tess::gdi {
namespace {

// The pinned fonts have no italic faces: an upright face asked for in italic is slanted.
constexpr const char* synthetic_slant = R"(<?xml version="1.0"?>
<fontconfig>
  <match target="font">
    <test name="slant" compare="eq"><const>roman</const></test>
    <test target="pattern" name="slant" compare="not_eq"><const>roman</const></test>
    <edit name="matrix" mode="assign">
      <times><name>matrix</name>
        <matrix><double>1</double><double>0.2</double><double>0</double><double>1</double></matrix>
      </times>
    </edit>
    <edit name="slant" mode="assign"><const>oblique</const></edit>
  </match>
</fontconfig>)";

const char* const pinned_files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                    "DejaVuSansMono-Bold.ttf"};

// Every request asks for the pinned families after its own, ahead of the machine's fonts, which
// only draw what the pinned fonts lack.
constexpr const char* pinned_first = R"(<?xml version="1.0"?>
<fontconfig>
  <match target="pattern">
    <edit name="family" mode="append_last" binding="strong">
      <string>DejaVu Sans Mono</string><string>DejaVu Sans</string>
    </edit>
  </match>
</fontconfig>)";

std::string xml_text(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// The machine's font folders and their caches, as its own font configuration names them, without
// its rules and without other faces of the pinned families (which would stand in for the
// slanted and lighter faces).
std::string machine_fonts() {
  const fc_config_holder machine(FcInitLoadConfig());
  std::string xml = R"(<?xml version="1.0"?>
<fontconfig>
  <selectfont><rejectfont>
    <pattern><patelt name="family"><string>DejaVu Sans</string></patelt></pattern>
    <pattern><patelt name="family"><string>DejaVu Sans Mono</string></patelt></pattern>
  </rejectfont></selectfont>
)";
  if (!machine) return xml + "</fontconfig>";
  auto add = [&](FcStrList* list, const char* element) {
    while (const FcChar8* dir = FcStrListNext(list))
      xml += std::string("  <") + element + ">" + xml_text(reinterpret_cast<const char*>(dir)) + "</" +
             element + ">\n";
    FcStrListDone(list);
  };
  add(FcConfigGetCacheDirs(machine.get()), "cachedir");
  add(FcConfigGetFontDirs(machine.get()), "dir");
  return xml + "</fontconfig>";
}

struct font_state {
  std::mutex lock;
  FcConfig* config = nullptr;
  PangoFontMap* map = nullptr;
  unsigned generation = 0;
  std::vector<tess::unique_fd> memory_files;  // kept open for the life of the process
  // Small fonts added before, by content, so that loading the same file again adds nothing.
  std::map<std::string, std::vector<std::u16string>, std::less<>> loaded;

  void make_config() {
    config = FcConfigCreate();
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(synthetic_slant), FcFalse);
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(pinned_first), FcFalse);
    for (const char* f : pinned_files) {
      const std::string path = std::string(TESS_UI_FONT_DIR) + "/" + f;
      FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()));
    }
    const std::string machine = machine_fonts();
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(machine.c_str()), FcFalse);
    // Also the process's current configuration (which reads the machine's fonts): a font map
    // initialises fontconfig, which would otherwise load the machine's configuration itself.
    FcConfigSetCurrent(config);
    remake_map();
  }
  void remake_map() {
    if (map) g_object_unref(map);
    map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    ++generation;
  }
};

font_state& state() {
  static font_state* s = [] {
    auto* st = new font_state;  // lives as long as the process: fonts are in use until exit
    st->make_config();
    return st;
  }();
  return *s;
}

std::string lower(std::string_view s) { return tess::ascii_to_lower(s); }
}  // namespace

// Pango's font maps are not thread-safe: each thread gets a map of its own over the same
// configuration, remade when fonts were added.
PangoFontMap* acquire_font_map() {
  auto& s = state();
  thread_local g_object_holder<PangoFontMap> own;
  thread_local unsigned own_generation = 0;
  std::lock_guard g(s.lock);
  if (!own || own_generation != s.generation) {
    own.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(own.get()), s.config);
    own_generation = s.generation;
  }
  return PANGO_FONT_MAP(g_object_ref(own.get()));
}

unsigned font_map_generation() {
  auto& s = state();
  std::lock_guard g(s.lock);
  return s.generation;
}

PangoContext* create_context() {
  const g_object_holder<PangoFontMap> map(acquire_font_map());
  PangoContext* ctx = pango_font_map_create_context(map.get());
  const font_options_holder options(cairo_font_options_create());
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(ctx, options.get());
  pango_cairo_context_set_resolution(ctx, tess::default_dpi);
  pango_context_set_round_glyph_positions(ctx, FALSE);
  return ctx;
}

std::string system_family(std::u16string_view requested) {
  const std::string key = lower(tess::utf16_to_utf8(requested));
  if (key == "dejavu sans") return ui_family;
  static const char* const mono[] = {"dejavu sans mono", "consolas",      "courier new",   "courier",
                                     "lucida console",   "cascadia mono", "cascadia code", "monospace",
                                     "fixedsys",         "terminal"};
  if (std::find(std::begin(mono), std::end(mono), key) != std::end(mono)) return ui_mono_family;
  return ui_family;
}

font_add_result add_private_font(std::span<const std::uint8_t> bytes, std::vector<std::u16string>& families) {
  families.clear();
  if (bytes.size() < 12) return font_add_result::not_a_font;
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  {
    auto& s = state();
    std::lock_guard g(s.lock);
    if (auto it = s.loaded.find(content); it != s.loaded.end()) {
      families = it->second;
      return font_add_result::added;
    }
  }
  tess::unique_fd fd(memfd_create("tess-font", MFD_CLOEXEC));
  if (!fd) return font_add_result::out_of_memory;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      return font_add_result::out_of_memory;
    }
    done += size_t(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd.get());
  const auto* fc_path = reinterpret_cast<const FcChar8*>(path.c_str());
  int faces = 0;
  std::vector<std::string> names;
  for (int index = 0; index == 0 || index < faces; ++index) {
    const fc_pattern_holder p(FcFreeTypeQuery(fc_path, index, nullptr, &faces));
    if (!p) break;
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(p.get(), FC_FAMILY, i, &family) == FcResultMatch; ++i) {
      names.emplace_back(reinterpret_cast<const char*>(family));
    }
  }
  if (names.empty()) {
    return font_add_result::not_a_font;
  }
  auto& s = state();
  {
    std::lock_guard g(s.lock);
    if (!FcConfigAppFontAddFile(s.config, fc_path)) {
      return font_add_result::not_a_font;
    }
    s.memory_files.push_back(std::move(fd));
    s.remake_map();
  }
  for (auto& n : names) {
    auto u = tess::utf8_to_utf16(n);
    if (std::find(families.begin(), families.end(), u) == families.end()) families.push_back(std::move(u));
  }
  if (content.size() <= (1u << 20)) {
    std::lock_guard g(s.lock);
    s.loaded.emplace(std::string(content), families);
  }
  return font_add_result::added;
}

}  // namespace tess::gdi
