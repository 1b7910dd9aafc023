/*
 * Derives a table's effective colours from a handful of system colours. refresh_system_colors
 * reads the current source, falls back to the plain colours if that fails, and runs the derivation
 * on a copy of the table. The derivation settles the dark and high-contrast flags and the defaults
 * first, since the other groups are computed from them. Rules read effective colours, so a custom
 * colour also shifts whatever is derived from it. The source pointer and the Windows 11 switch are
 * process-wide atomics.
 */
#include "vorn/ui/theme/system_colors.hpp"

#include <algorithm>
#include <atomic>

#include "platform/gdi/dc.hpp"
#include "platform/window/appearance.hpp"
#include "vorn/ui/theme/color_math.hpp"
#include "vorn/ui/theme/detail/brush_cache.hpp"
#include "vorn/ui/theme/detail/high_contrast.hpp"
#include "vorn/ui/theme/detail/text_color_redirect.hpp"

namespace vorn::theme {
namespace {
using details::color_entry;
using details::color_table;

constexpr int color_highlight = 13;
constexpr int color_graytext = 17;

// A COLORREF keeps red in its low byte: 0x000080FF gives red 1.0, green 0x80 / 255 = 0.502 and
// blue 0.
D2D1_COLOR_F from_colorref(DWORD c) noexcept {
  return {static_cast<float>(c & 0xFF) / 255, static_cast<float>((c >> 8) & 0xFF) / 255,
          static_cast<float>((c >> 16) & 0xFF) / 255, 1.0f};
}

class desktop_source final : public ui_settings_source {
 public:
  system_color_set read() override {
    const tess::system_appearance look = tess::current_system_appearance();
    system_color_set set;
    const D2D1_COLOR_F black{0, 0, 0, 1}, white{1, 1, 1, 1};
    set.colors[details::sys_background] = look.dark_apps ? black : white;
    set.colors[details::sys_foreground] = look.dark_apps ? white : black;
    set.colors[details::sys_accent] = from_colorref(look.accent);
    derive_accent_shades(set);
    set.gray_text = from_colorref(GetSysColor(color_graytext));
    return set;
  }
};

std::atomic<ui_settings_source*> source{&desktop_ui_settings()};
std::atomic<bool> windows11{true};

D2D1_COLOR_F with_alpha(D2D1_COLOR_F c, float alpha) noexcept { return {c.r, c.g, c.b, alpha}; }
D2D1_COLOR_F alpha_times(D2D1_COLOR_F c, float k) noexcept { return {c.r, c.g, c.b, c.a * k}; }

// E(x) after the rule: the custom colour when set, otherwise the rule's colour.
const D2D1_COLOR_F& set(color_entry& x, D2D1_COLOR_F rule) noexcept {
  x.effective = x.has_custom ? x.custom : rule;
  return x.effective;
}
const D2D1_COLOR_F& E(const color_entry& x) noexcept { return x.effective; }

// Passes effective colours on as rules: a custom colour in the source carries over, but one in the
// target still wins. The custom flags are not copied.
void copy_triple(details::color_triple& to, const details::color_triple& from) noexcept {
  set(to.fill, E(from.fill));
  set(to.stroke, E(from.stroke));
  set(to.text, E(from.text));
}

// The table's rules over known system colours.
class derivation {
 public:
  derivation(color_table& t, const system_color_set& sys, bool from_ui_settings, int mode)
      : t_(t), sys_(sys), from_ui_settings_(from_ui_settings), mode_(mode) {}

  // The order matters: listview() reads colours that menu() and frame() set, and the groups read
  // the defaults. Called too early, a group would pick up effective colours left from the previous
  // refresh.
  void run() {
    default_colors();
    menu();
    rebar();
    toolbar();
    frame();
    listview();
    balloon();
  }

 private:
  // Shade i from -3 to 3, with 0 the accent itself. It reads the table's copy, so default_colors()
  // must have copied the system colours first.
  D2D1_COLOR_F S(int i) const noexcept { return t_.system_colors[details::sys_accent + i]; }
  D2D1_COLOR_F shade(D2D1_COLOR_F c, float a) const noexcept {
    return t_.dark ? lighten_color(c, a) : darken_color(c, a);
  }
  // Dark tables negate the step to reach the darker derived shades: step(2, 3) is 2 in a light
  // table with the Windows 11 look, 3 without it, and -2 or -3 in a dark one. t_.dark must be
  // settled before this is called.
  int step(int w11, int other) const noexcept {
    const int i = windows11_look() ? w11 : other;
    return t_.dark ? -i : i;
  }

  void default_colors() {
    auto& d = t_.defaults;
    t_.high_contrast = detail::high_contrast_on();
    std::copy(std::begin(sys_.colors), std::end(sys_.colors), std::begin(t_.system_colors));
    const D2D1_COLOR_F sys_bg = sys_.colors[details::sys_background];
    const D2D1_COLOR_F sys_fg = sys_.colors[details::sys_foreground];
    set(d.background, sys_bg);
    set(d.text, sys_fg);
    // Text lighter than its background means dark: white on black compares 1.0 > 0.0. Custom
    // colours are already applied, so they can tip the result. With the plain fallback this is
    // false whatever the colours are, and system mode then gives a light table.
    const bool current =
        from_ui_settings_ && rgb_to_hsl(E(d.text)).lightness > rgb_to_hsl(E(d.background)).lightness;
    t_.dark = mode_ == theme_mode_dark ? true : mode_ == theme_mode_light ? false : current;
    // The requested mode contradicts the colours, so background and text change places: a source
    // reporting black on white under theme_mode_dark ends as white text on black.
    if (t_.dark != current) {
      // Colours from the exchanged entries; the entries' own custom colours stay where they are.
      const D2D1_COLOR_F bg = d.text.has_custom ? d.text.custom : sys_fg;
      const D2D1_COLOR_F fg = d.background.has_custom ? d.background.custom : sys_bg;
      // Written directly, because set() would put an entry's custom colour back into its own role
      // and undo the exchange.
      d.background.effective = bg;
      d.text.effective = fg;
    }
    set(d.hyperlink, S(-1));
    set(d.background_shade, t_.high_contrast ? E(d.background) : shade(E(d.background), 0.04f));
    set(d.control_background, t_.dark && !t_.high_contrast ? lighten_color(E(d.background), 0.1f)
                                                           : from_colorref(GetSysColor(COLOR_BTNFACE)));
    set(d.disabled, sys_.gray_text);
    set(d.hover.fill, alpha_times(S(step(2, 3)), 0.85f));
    set(d.hover.stroke, S(step(1, 2)));
    set(d.hover.text, contrast_color(E(d.hover.fill)));
    set(d.selected.fill, alpha_times(S(step(1, 2)), 0.8f));
    set(d.selected.stroke, S(step(0, 1)));
    set(d.selected.text, contrast_color(E(d.selected.fill)));
  }

  void menu() {
    auto& d = t_.defaults;
    auto& m = t_.menu;
    set(m.disabled_text, E(d.disabled));
    set(m.text, E(d.text));
    set(m.disabled_hover.text, E(d.disabled));
    if (t_.high_contrast) {
      set(m.background, E(d.background));
      set(m.disabled_hover.fill, E(d.background));
      set(m.disabled_hover.stroke, E(m.disabled_hover.text));
      set(m.separator, E(m.text));
      set(m.background_shade, E(m.text));
    } else {
      set(m.background, shade(E(d.background), 0.05f));
      set(m.disabled_hover.fill, shade(E(m.background), 0.03f));
      set(m.disabled_hover.stroke, shade(E(m.disabled_hover.fill), 0.1f));
      set(m.separator, shade(E(m.background), 0.1f));
      set(m.background_shade, shade(E(m.background), 0.2f));
    }
    set(m.checked, E(d.selected.fill));
    set(m.checked_disabled, E(m.disabled_text));
    copy_triple(m.hover, d.hover);
  }

  // Each shade builds on the one before. From a white default background, without high contrast or
  // custom colours, lightness goes 0.96, then 0.81 for the chevron fill and 0.66 for its stroke.
  void rebar() {
    auto& r = t_.rebar;
    set(r.background, E(t_.defaults.background_shade));
    set(r.chevron.fill, shade(E(r.background), 0.15f));
    set(r.chevron.stroke, shade(E(r.chevron.fill), 0.15f));
  }

  void toolbar() {
    auto& d = t_.defaults;
    auto& tb = t_.toolbar;
    set(tb.background, E(d.background_shade));
    set(tb.text, E(d.text));
    set(tb.disabled, E(d.disabled));
    set(tb.separator, shade(E(tb.background), 0.15f));
    copy_triple(tb.pressed, d.selected);
    copy_triple(tb.hover, d.hover);
    if (t_.high_contrast) {
      set(tb.disabled_pressed.fill, E(tb.background));
      set(tb.disabled_pressed.stroke, E(tb.text));
    } else {
      set(tb.disabled_pressed.fill, shade(E(tb.background), 0.03f));
      set(tb.disabled_pressed.stroke, shade(E(tb.disabled_pressed.fill), 0.1f));
    }
  }

  // The nav frame takes the accent shade of the opposite sign to step(): +1 in dark mode, -1 in
  // light, with the highlight on the other side. The inactive header keeps a fifth of the active
  // fill and takes the rest from the frame background.
  void frame() {
    auto& d = t_.defaults;
    auto& f = t_.frame;
    set(f.frame.background, E(d.background_shade));
    set(f.frame.client_background, E(d.background));
    set(f.frame.document_frame_background, shade(E(f.frame.background), 0.2f));
    set(f.frame.border, E(f.frame.document_frame_background));
    set(f.nav.background, E(d.background));
    set(f.nav.shadow, with_alpha(shade(E(f.nav.background), 0.2f), 0.6f));
    set(f.nav.header, with_alpha(S(0), 0.6f));
    set(f.nav.frame, with_alpha(S(t_.dark ? 1 : -1), 0.6f));
    set(f.nav.highlight, with_alpha(S(t_.dark ? -1 : 1), 0.6f));
    set(f.header.active.fill, S(0));
    set(f.header.inactive.fill, blend_colors(E(f.header.active.fill), E(f.frame.background), 0.8f));
    set(f.header.inactive.stroke, contrast_color(E(f.header.inactive.fill)));
    set(f.header.active.stroke, contrast_color(E(f.header.active.fill)));
    copy_triple(f.hover, d.hover);
    set(f.title_text, E(d.text));
  }

  // The inactive selection borrows the frame's inactive header colour but the active selection's
  // alpha, 0.8 unless customised, so both are equally translucent.
  void listview() {
    auto& d = t_.defaults;
    auto& l = t_.listview;
    set(l.normal.fill, E(d.background));
    set(l.normal.stroke, E(d.text));
    set(l.header.fill, E(d.control_background));
    set(l.header.stroke, E(d.text));
    copy_triple(l.selected.active, d.selected);
    set(l.selected.inactive.fill, with_alpha(E(t_.frame.header.inactive.fill), E(l.selected.active.fill).a));
    set(l.selected.inactive.text, E(t_.frame.header.inactive.stroke));
    set(l.selected.inactive.stroke, E(t_.menu.disabled_text));
    set(l.hover.fill, E(d.hover.fill));
    set(l.hover.stroke, E(d.hover.text));
    set(l.grid, E(t_.menu.separator));
    set(l.hyperlink, E(d.hyperlink));
    set(l.alternate_background, blend_colors(E(l.selected.active.fill), E(l.normal.fill), 0.92f));
  }

  void balloon() {
    auto& d = t_.defaults;
    auto& b = t_.balloon;
    set(b.balloon.fill, balloon_tint(t_));
    set(b.balloon.stroke, rotate_hue(E(d.hover.stroke)));
    set(b.balloon.text, rotate_hue(E(d.hover.text)));
    hsl_color link = rgb_to_hsl(E(d.hyperlink));
    // Nearly removes the link's colour: saturation 0.95 becomes 0.15, and anything below 0.8 stops
    // at 0.
    link.saturation = std::max(0.0f, link.saturation - 0.8f);
    // Small grey text on the tinted fill: kept readable in either mode.
    set(b.dontDisplay, readable_on(to_color(link), E(b.balloon.fill)));
  }

  color_table& t_;
  const system_color_set& sys_;
  bool from_ui_settings_;
  int mode_;
};

}  // namespace

// The function-local static is built on first use, which lets the initialiser of the source
// pointer above call this during static initialisation.
ui_settings_source& desktop_ui_settings() noexcept {
  static desktop_source desktop;
  return desktop;
}

// Stores a bare pointer without taking ownership: the source must outlive any refresh that may
// read it.
void set_ui_settings_source(ui_settings_source* s) noexcept { source.store(s); }
ui_settings_source* current_ui_settings_source() noexcept { return source.load(); }

bool windows11_look() noexcept { return windows11.load(); }
void set_windows11_look(bool on) noexcept { windows11.store(on); }

// The accent entry must be filled in first; background and foreground are left alone. Saturation
// rises on both sides while lightness follows the index: an accent of lightness 0.45 gives 0.18 at
// -3 and 0.72 at 3.
void derive_accent_shades(system_color_set& set) noexcept {
  struct offset {
    int index;
    float saturation, lightness;
  };
  static constexpr offset shades[] = {{-3, 0.10f, -0.27f}, {-2, 0.07f, -0.13f}, {-1, 0.02f, -0.07f},
                                      {1, 0.02f, 0.07f},   {2, 0.07f, 0.13f},   {3, 0.10f, 0.27f}};
  const hsl_color accent = rgb_to_hsl(set.colors[details::sys_accent]);
  for (const offset& o : shades)
    set.colors[details::sys_accent + o.index] = to_color(
        {accent.hue, accent.saturation + o.saturation, accent.lightness + o.lightness, accent.alpha});
}

system_color_set plain_system_colors() noexcept {
  system_color_set set;
  set.colors[details::sys_background] = from_colorref(GetSysColor(COLOR_WINDOW));
  set.colors[details::sys_foreground] = from_colorref(GetSysColor(COLOR_WINDOWTEXT));
  set.colors[details::sys_accent] = from_colorref(GetSysColor(color_highlight));
  derive_accent_shades(set);
  set.gray_text = from_colorref(GetSysColor(color_graytext));
  return set;
}

void refresh_system_colors(details::color_table* table, int theme_mode) {
  if (table == nullptr) return;
  detail::install_text_color_redirect();
  system_color_set sys;
  bool from_ui_settings = false;
  if (ui_settings_source* s = current_ui_settings_source()) {
    try {
      sys = s->read();
      from_ui_settings = true;
    } catch (...) {
      from_ui_settings = false;
    }
  }
  if (!from_ui_settings) sys = plain_system_colors();
  // The rules run on a copy, so an exception on the way leaves the caller's table as it was.
  color_table next = *table;
  derivation(next, sys, from_ui_settings, theme_mode).run();
  *table = next;
  // Frees brushes replaced before this refresh. Those that the new colours displace are parked
  // when brush() is next asked for them, and go at the following refresh.
  detail::brush_cache::instance().release_replaced();
}

// For a hover fill of saturation 0.9 and lightness 0.6, the tint has saturation 0.85 and lightness
// 0.75 in a light table or 0.45 in a dark one. The hover fill's own alpha is dropped.
D2D1_COLOR_F balloon_tint(const details::color_table& table) noexcept {
  hsl_color hsl = rgb_to_hsl(table.defaults.hover.fill.effective);
  hsl.hue = rotated_hue(hsl.hue);
  hsl.saturation = std::clamp(hsl.saturation - 0.05f, 0.0f, 1.0f);
  hsl.lightness = std::clamp(hsl.lightness + (table.dark ? -0.15f : 0.15f), 0.0f, 1.0f);
  hsl.alpha = 0.96f;
  return to_color(hsl);
}

}  // namespace vorn::theme
