#include "vorn/ui/text/rich_text_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/hash.hpp"
#include "vorn/ui/text/color_literal.hpp"
#include "vorn/ui/text/detail/inline_objects.hpp"
#include "vorn/ui/text/markup.hpp"

namespace vorn::d2d {
namespace {

// Limits of the numeric commands; a number outside them leaves the command without effect.
constexpr std::uint64_t max_size_percent = 1000;
constexpr float max_font_size = 1000.0f;
constexpr std::uint64_t max_gap = 10000;

template <class V>
com_ptr<IDWriteInlineObject> as_inline(const V& value) {
  return com_ptr<IDWriteInlineObject>(static_cast<IDWriteInlineObject*>(value.get()));
}

}  // namespace

D2D1_COLOR_F contrasting_text_color(const D2D1_COLOR_F& background) noexcept {
  auto linear = [](float c) { return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
  const float l =
      0.2126f * linear(background.r) + 0.7152f * linear(background.g) + 0.0722f * linear(background.b);
  // Contrast against white (1.05 / (l + 0.05)) or against black ((l + 0.05) / 0.05).
  const bool white = 1.05f / (l + 0.05f) > (l + 0.05f) / 0.05f;
  return white ? D2D1_COLOR_F{1, 1, 1, 1} : D2D1_COLOR_F{0, 0, 0, 1};
}

D2D1_COLOR_F markup_color(std::uint64_t first_number, std::u16string_view argument) {
  if (first_number != 0) {
    const auto v = static_cast<std::uint32_t>(first_number);
    std::uint32_t alpha = v >> 24;
    if (alpha == 0) alpha = 255;
    return {float(v & 0xFF) * 0.003921569f, float((v >> 8) & 0xFF) * 0.003921569f,
            float((v >> 16) & 0xFF) * 0.003921569f, float(alpha) * 0.003921569f};
  }
  if (!argument.empty()) return parse_color_literal(argument);
  return {0, 0, 0, 1};
}

std::uint32_t vector_icon_name_hash(std::u16string_view name) {
  std::uint32_t h = hash32_basis;
  for (char16_t c : name) h = hash32_step(h, static_cast<std::uint8_t>(c & 0xFF));
  return h;
}

rich_text_layout& rich_text_layout::operator=(rich_text_layout&& other) noexcept {
  if (this == &other) return *this;
  std::swap(imaging_factory, other.imaging_factory);
  std::swap(layout, other.layout);
  backgrounds = std::exchange(other.backgrounds, {});
  text_colors = std::exchange(other.text_colors, {});
  inline_objects = std::exchange(other.inline_objects, {});
  text = std::exchange(other.text, {});
  links = std::exchange(other.links, {});
  last_target = other.last_target;
  links_colored = other.links_colored;
  return *this;
}

rich_text_layout::~rich_text_layout() {
  backgrounds.clear();
  text_colors.clear();
  inline_objects.clear();
  text.clear();
  links.clear();
  layout.reset();
  imaging_factory.reset();
}

void build_text_layout(rich_text_layout& out, IDWriteFactory* dwrite, std::u16string_view text,
                       IDWriteTextFormat* format, float max_width, float max_height,
                       const layout_options& options) {
  std::vector<markup_run> runs;
  std::u16string_view rest = text;
  parse_markup_lenient(rest, out.text, runs);
  if (!dwrite || !format) return;
  const float base_size = format->GetFontSize();
  if (FAILED(dwrite->CreateTextLayout(out.text.c_str(), UINT32(out.text.size()), format, max_width,
                                      max_height, out.layout.put())) ||
      !out.layout) {
    out.layout.reset();
    return;
  }
  IDWriteTextLayout* layout = out.layout.get();
  std::optional<DWRITE_LINE_METRICS> first_line;
  auto line = [&]() -> const DWRITE_LINE_METRICS& {
    if (!first_line) {
      first_line.emplace();
      UINT32 count = 0;
      std::vector<DWRITE_LINE_METRICS> lines(1);
      if (layout->GetLineMetrics(lines.data(), 1, &count) == E_NOT_SUFFICIENT_BUFFER && count > 0) {
        lines.resize(count);
        layout->GetLineMetrics(lines.data(), count, &count);
      }
      if (count > 0) *first_line = lines[0];
    }
    return *first_line;
  };
  const markup_object_table* objects = options.objects;

  for (const markup_run& run : runs) {
    const DWRITE_TEXT_RANGE range{run.start, run.length};
    const std::uint64_t n = run.first_number;
    switch (run.command) {
      case u'b':
        layout->SetFontWeight(DWRITE_FONT_WEIGHT(700), range);
        break;
      case u'w':
        if (n >= 1 && n <= 999) layout->SetFontWeight(DWRITE_FONT_WEIGHT(n), range);
        break;
      case u'i':
        layout->SetFontStyle(DWRITE_FONT_STYLE_ITALIC, range);
        break;
      case u'u':
        layout->SetUnderline(TRUE, range);
        break;
      case u'-':
        layout->SetStrikethrough(TRUE, range);
        break;
      case u'c':
        if (n >= 1 && n <= 9) layout->SetFontStretch(DWRITE_FONT_STRETCH(n), range);
        break;
      case u's':
        if (n >= 1 && n <= max_size_percent) {
          const float size = float(n) * base_size * 0.01f;
          if (size <= max_font_size) layout->SetFontSize(size, range);
        }
        break;
      case u'f': {
        const std::u16string family(run.argument);
        layout->SetFontFamilyName(family.c_str(), range);
        break;
      }
      case u'F':
        if (objects)
          if (auto* collection = objects->find<IDWriteFontCollection>(n))
            layout->SetFontCollection(collection, range);
        break;
      case u'T':
        out.text_colors.push_back({markup_color(n, run.argument), range, nullptr});
        break;
      case u'B':
        out.backgrounds.push_back({markup_color(n, run.argument), range, {}});
        break;
      case u'h':
        if (!options.links_not_underlined) layout->SetUnderline(TRUE, range);
        out.links.push_back({range, std::u16string(run.argument)});
        break;
      case u'g':
        if (n <= max_gap) {
          auto gap = as_inline(com::details::make_value<details::gap_object>(float(n)));
          layout->SetInlineObject(gap.get(), range);
          out.inline_objects.push_back(std::move(gap));
        }
        break;
      case u'r': {
        HICON icon = objects ? objects->find<HICON__>(n) : nullptr;
        // Without a usable icon only the overlay draws.
        const bool has_overlay = run.second_number != 0 && options.vector_icons;
        if ((!icon || !out.imaging_factory) && !has_overlay) break;
        const DWRITE_LINE_METRICS& m = line();
        // The second number: a vector icon the raster icon draws over itself.
        auto object = com::details::make_value<details::raster_icon_object>(
            out.imaging_factory.get(), icon, m.height, m.baseline, options.vector_icons,
            static_cast<std::uint32_t>(run.second_number));
        auto inline_object = as_inline(object);
        layout->SetInlineObject(inline_object.get(), range);
        out.inline_objects.push_back(std::move(inline_object));
        break;
      }
      case u'I':
        if (objects)
          if (auto* object = objects->find<IDWriteInlineObject>(n)) {
            com_ptr<IDWriteInlineObject> ref(object);
            layout->SetInlineObject(object, range);
            out.inline_objects.push_back(std::move(ref));
          }
        break;
      case u'v':
      case u'V': {
        if (!options.vector_icons) break;
        const std::uint32_t hash =
            n != 0 ? static_cast<std::uint32_t>(n) : vector_icon_name_hash(run.argument);
        const DWRITE_LINE_METRICS& m = line();
        auto icon = as_inline(com::details::make_value<details::vector_icon_object>(
            options.vector_icons, hash, static_cast<std::uint32_t>(run.second_number), m.height, m.baseline,
            run.command == u'V'));
        layout->SetInlineObject(icon.get(), range);
        out.inline_objects.push_back(std::move(icon));
        break;
      }
      default:
        break;
    }
  }
}

void draw(rich_text_layout& l, ID2D1RenderTarget* target, D2D1_POINT_2F origin, ID2D1Brush* default_brush,
          const draw_options& options) {
  if (!l.layout || !target) return;
  if (target != l.last_target) {
    l.last_target = target;
    for (auto& object : l.inline_objects) {
      if (auto t = tess::query<details::IRenderTargetTarget>(object.get()))
        t->set_render_target(target, options.icon_flag);
    }
    // Contrasting text on solid backgrounds first: a colour the markup gives wins over it.
    for (background_range& b : l.backgrounds) {
      b.text_brush.reset();
      if (b.color.a < 0.5f) continue;
      if (SUCCEEDED(
              target->CreateSolidColorBrush(contrasting_text_color(b.color), nullptr, b.text_brush.put())))
        l.layout->SetDrawingEffect(b.text_brush.get(), b.range);
    }
    for (text_color_range& c : l.text_colors) {
      c.brush.reset();
      if (SUCCEEDED(target->CreateSolidColorBrush(c.color, nullptr, c.brush.put())))
        l.layout->SetDrawingEffect(c.brush.get(), c.range);
    }
  }
  if (!l.backgrounds.empty()) {
    com_ptr<ID2D1SolidColorBrush> brush;
    if (SUCCEEDED(target->CreateSolidColorBrush({0, 0, 0, 0}, nullptr, brush.put())) && brush) {
      std::array<DWRITE_HIT_TEST_METRICS, 1024 / sizeof(DWRITE_HIT_TEST_METRICS)> stack_buffer;
      std::vector<DWRITE_HIT_TEST_METRICS> heap_buffer;
      for (const background_range& b : l.backgrounds) {
        brush->SetColor(b.color);
        UINT32 count = 0;
        if (l.layout->HitTestTextRange(b.range.startPosition, b.range.length, 0, 0, nullptr, 0, &count) !=
            E_NOT_SUFFICIENT_BUFFER)
          continue;
        DWRITE_HIT_TEST_METRICS* rects = stack_buffer.data();
        if (count > stack_buffer.size()) {
          heap_buffer.resize(count);
          rects = heap_buffer.data();
        }
        if (FAILED(l.layout->HitTestTextRange(b.range.startPosition, b.range.length, 0, 0, rects, count,
                                              &count)))
          continue;
        for (UINT32 i = 0; i < count; ++i) {
          const DWRITE_HIT_TEST_METRICS& r = rects[i];
          target->FillRectangle(
              {r.left + origin.x, r.top + origin.y, r.left + origin.x + r.width, r.top + origin.y + r.height},
              brush.get());
        }
      }
    }
  }
  target->DrawTextLayout(origin, l.layout.get(), default_brush, options.text_options);
}

int link_at(const rich_text_layout& l, float x, float y) {
  if (!l.layout) return -1;
  BOOL trailing = FALSE, inside = FALSE;
  DWRITE_HIT_TEST_METRICS m{};
  if (FAILED(l.layout->HitTestPoint(x, y, &trailing, &inside, &m)) || !inside) return -1;
  for (std::size_t i = 0; i < l.links.size(); ++i) {
    const DWRITE_TEXT_RANGE& r = l.links[i].range;
    if (r.startPosition <= m.textPosition &&
        std::uint64_t(m.textPosition) + m.length <= std::uint64_t(r.startPosition) + r.length)
      return int(i);
  }
  return -1;
}

void apply_link_effect(rich_text_layout& l, IUnknown* effect) {
  if (l.links_colored) return;
  l.links_colored = true;
  if (!l.layout) return;
  for (const link& k : l.links) l.layout->SetDrawingEffect(effect, k.range);
}

void reset_render_resources(rich_text_layout& l) {
  l.last_target = nullptr;
  for (text_color_range& c : l.text_colors) c.brush.reset();
  for (background_range& b : l.backgrounds) b.text_brush.reset();
}

}  // namespace vorn::d2d
