// Opening and painting a 40-item (and a long, scrolling) popup menu and relaying out a 30-button toolbar,
// beside pango laying out and drawing the same texts directly with cairo. One 60 Hz frame is 16 ms.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "platform/window/geometry.hpp"
#include "platform/window/windows.hpp"
#include "vorn/ui/menu/menu_loop.hpp"
#include "vorn/ui/menu/menu_window.hpp"
#include "vorn/ui/menu/mnemonics.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace {

// Compares the menu and toolbar code with bare pango work on equivalent texts. Small generators
// make numbered labels, which go to the controls as UTF-16 and to pango as narrow strings. The
// popup and toolbar benchmarks share one owner window, made on first use, while the pango ones
// draw or measure on image surfaces without a window. The menu pair covers drawing as well as
// layout; the toolbar pair covers layout and measuring only.
std::u16string menu_text(int i) {
  return u"Menu entry &" + std::u16string(1, char16_t(u'A' + i % 26)) + u" number";
}
// The letter repeats after 26 labels, so label 26 is "Tool A" again.
std::u16string toolbar_label(int i) { return u"Tool " + std::u16string(1, char16_t(u'A' + i % 26)); }

std::string utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += char(c);  // the bench texts are ASCII
  return out;
}

LRESULT plain_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, msg, wp, lp); }

// The static initialiser registers the class and creates the window once per process; later calls
// return the same handle, so the class name is not registered twice.
HWND owner_window() {
  static HWND owner = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &plain_proc;
    wc.lpszClassName = u"tess.bench.owner";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, u"tess.bench.owner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 200, nullptr,
                           nullptr, nullptr, nullptr);
  }();
  return owner;
}

void BM_popup_menu_open_and_paint(benchmark::State& state) {
  vorn::menu::item_list items;
  for (int i = 0; i < state.range(0); ++i) {
    vorn::menu::item it;
    it.id = std::uint16_t(i + 1);
    it.text = menu_text(i);
    // The digit cycles through 1 to 9, so the shortcuts run from F1 to F9 and then repeat.
    it.shortcut = u"Ctrl+Shift+F" + std::u16string(1, char16_t(u'1' + i % 9));
    it.flags = i % 7 == 0 ? 1u : 0u;
    items.push_back(it);
    // A default-constructed item follows every tenth entry, so an argument of 40 gives a list of
    // 44 items.
    if (i % 10 == 9) items.emplace_back();
  }
  // The loop closes the menu as soon as its queue is empty, that is once it has painted.
  vorn::menu::set_loop_idle_step([] { return false; });
  for (auto _ : state) {
    auto r = vorn::menu::show_popup_menu(owner_window(), items, {50, 50}, vorn::ui::click_mode::mouse);
    benchmark::DoNotOptimize(r);
  }
  // The idle step is set outside the menu call and outlives it, so it is removed here; otherwise
  // menus opened later in this process would also close as soon as they were idle.
  vorn::menu::set_loop_idle_step(nullptr);
}
// 40 items fit on the screen; 300 and 1000 scroll, and only what shows is painted.
BENCHMARK(BM_popup_menu_open_and_paint)->Arg(40)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_pango_draw_40_menu_texts(benchmark::State& state) {
  std::vector<std::string> texts;
  // The ampersand only marks the mnemonic letter, so it is taken out before pango gets the text.
  // Conversion stays outside the timed loop.
  for (int i = 0; i < 40; ++i) texts.push_back(utf8(vorn::menu::remove_mnemonics(menu_text(i))));
  // One row of 24 pixels per text makes the surface 960 pixels high, matching the vertical step
  // used when drawing.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 40 * 24);
  cairo_t* cr = cairo_create(surface);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  // An absolute size is in device units, so the text is 12 pixels high whatever the font map's
  // resolution.
  pango_font_description_set_absolute_size(font, 12.0 * PANGO_SCALE);
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // A new layout for each text on each pass keeps pango from reusing a finished layout, so
      // shaping is paid for every time.
      PangoLayout* layout = pango_cairo_create_layout(cr);
      pango_layout_set_font_description(layout, font);
      pango_layout_set_text(layout, texts[i].data(), int(texts[i].size()));
      cairo_move_to(cr, 40, double(i) * 24);
      pango_cairo_show_layout(cr, layout);
      g_object_unref(layout);
    }
    // Completes any drawing cairo still has pending, so that it falls inside the timed pass.
    cairo_surface_flush(surface);
  }
  pango_font_description_free(font);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_pango_draw_40_menu_texts)->Unit(benchmark::kMicrosecond);

void BM_toolbar_relayout_30_buttons(benchmark::State& state) {
  auto site = vorn::toolbar::make_site();
  auto bar = site->create_toolbar(0);
  bar->create(owner_window(), {0, 0});
  // The thirty additions form one update and are finished before timing starts, so the loop
  // measures relayout and not the building of the bar.
  bar->begin_update();
  for (int i = 0; i < 30; ++i) bar->add_button(i + 1, toolbar_label(i), u"", u"", 0, i % 5 == 0 ? 0x20u : 0u);
  bar->end_update();
  for (auto _ : state) {
    // The padding is the same on each pass, so the figure means something only while setting an
    // equal value still triggers the relayout.
    bar->set_padding({3.0f, 2.5f});  // relayouts at once: measure, size and place every button
    benchmark::DoNotOptimize(bar->ideal_size());
  }
}
BENCHMARK(BM_toolbar_relayout_30_buttons)->Unit(benchmark::kMicrosecond);

void BM_pango_layout_30_labels(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < 30; ++i) texts.push_back(utf8(toolbar_label(i)));
  // Nothing is drawn here; the small surface only provides the cairo context that pango needs to
  // create layouts.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(surface);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(font, 12.0 * PANGO_SCALE);
  for (auto _ : state) {
    int total = 0;
    for (const std::string& t : texts) {
      PangoLayout* layout = pango_cairo_create_layout(cr);
      pango_layout_set_font_description(layout, font);
      pango_layout_set_text(layout, t.data(), int(t.size()));
      int w = 0, h = 0;
      // Pango lays text out lazily, so asking for the size is what makes it do the work.
      pango_layout_get_pixel_size(layout, &w, &h);
      total += w;
      g_object_unref(layout);
    }
    benchmark::DoNotOptimize(total);
  }
  pango_font_description_free(font);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_pango_layout_30_labels)->Unit(benchmark::kMicrosecond);

}  // namespace
