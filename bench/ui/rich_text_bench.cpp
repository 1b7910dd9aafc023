// Laying out and drawing a 2 KB marked-up text as rich text, beside the same text as pango
// markup laid out and drawn with pango directly.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <utility>

#include "platform/base/display_units.hpp"
#include "platform/gfx/surface_target.hpp"
#include "vorn/ui/host/d2dsupport.hpp"
#include "vorn/ui/text/rich_text_layout.hpp"

namespace {

// Renders one text through two paths, the rich text layout on a Direct2D-style target and pango
// markup on a cairo context, each drawing to an image surface of the same size. A single generator
// yields both markups, so the visible words stay the same. Surfaces, fonts and brushes are set up
// once, while parsing, layout and drawing are repeated in each pass. Wrapping width and font size
// must agree on both sides for the times to be comparable.
constexpr float box_width = 600;

// The same text in both markups.
std::pair<std::u16string, std::string> sample() {
  // Each pair holds one sentence in both notations, for example s:120 beside size="120%". Change
  // both halves together, or the two benchmarks no longer render the same text.
  const std::pair<std::u16string, std::string> parts[] = {
      {u"[[[bTessaline]]] version 3.2 is already installed. ",
       "<b>Tessaline</b> version 3.2 is already installed. "},
      {u"Continuing, you agree to the [[[hLicense Agreement]]]. ",
       "Continuing, you agree to the <u>License Agreement</u>. "},
      {u"[[[T#[#3366cc]#COM7]]] is connected through [[[iUSB [[[bSerial]]]]]]. ",
       "<span foreground=\"#3366cc\">COM7</span> is connected through <i>USB <b>Serial</b></i>. "},
      {u"[[[s:120:[[[f#[DejaVu Sans Mono]#large]]]]]] plain words follow here. ",
       "<span size=\"120%\" font_family=\"DejaVu Sans Mono\">large</span> plain words follow here. "},
      {u"[[[uunderlined]]] and [[[-struck]]] text.\n", "<u>underlined</u> and <s>struck</s> text.\n"},
  };
  std::pair<std::u16string, std::string> text;
  // Only the first string's length ends the loop; the second grows by the same parts, so its own
  // length differs but its sentences match.
  for (std::size_t i = 0; text.first.size() < 1024; ++i) {  // 1024 units = 2 KB
    text.first += parts[i % std::size(parts)].first;
    text.second += parts[i % std::size(parts)].second;
  }
  return text;
}

// Owns the surface and releases it at the end of the scope.
struct canvas {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 1200);
  ~canvas() { cairo_surface_destroy(surface); }
};

void BM_rich_text_layout_and_draw_2kb(benchmark::State& state) {
  const auto text = sample().first;
  // Declared before the render target, so it is destroyed after it and the target never outlives
  // its surface.
  canvas c;
  tess::com_ptr<ID2D1RenderTarget> target;
  tess::gfx::create_surface_render_target(c.surface, tess::default_dpi, target.put());
  auto factory = vorn::d2d::get_dwrite_factory(false);
  tess::com_ptr<IDWriteTextFormat> format;
  factory->CreateTextFormat(u"DejaVu Sans", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                            DWRITE_FONT_STRETCH_NORMAL, 12.0f, u"en-us", format.put());
  tess::com_ptr<ID2D1SolidColorBrush> brush;
  target->CreateSolidColorBrush({0, 0, 0, 1}, nullptr, brush.put());
  for (auto _ : state) {
    vorn::d2d::rich_text_layout layout;
    // Only the width constrains the text: lines wrap at 600, while the height limit is far beyond
    // what the sample needs.
    vorn::d2d::build_text_layout(layout, factory.get(), text, format.get(), box_width, 100000.0f);
    target->BeginDraw();
    vorn::d2d::draw(layout, target.get(), {0, 0}, brush.get());
    // Ending the draw inside the loop completes the batch begun above, so its cost belongs to this
    // pass.
    target->EndDraw();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size() * 2));
}
BENCHMARK(BM_rich_text_layout_and_draw_2kb);

void BM_pango_markup_layout_and_draw_2kb(benchmark::State& state) {
  const auto text = sample().second;
  canvas c;
  cairo_t* cr = cairo_create(c.surface);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(font, 12.0 * PANGO_SCALE);
  for (auto _ : state) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, font);
    // Pango takes widths in its own units of 1/1024: 600 becomes 614400.
    pango_layout_set_width(layout, int(box_width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    // Parses the markup again on each pass, as the rich text side does when it builds its layout.
    pango_layout_set_markup(layout, text.data(), int(text.size()));
    cairo_move_to(cr, 0, 0);
    cairo_set_source_rgb(cr, 0, 0, 0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
  pango_font_description_free(font);
  cairo_destroy(cr);
  // Uses the length of the other markup, not of the text parsed here, so both benchmarks divide
  // their time by the same number of bytes.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(sample().first.size() * 2));
}
BENCHMARK(BM_pango_markup_layout_and_draw_2kb);

}  // namespace
