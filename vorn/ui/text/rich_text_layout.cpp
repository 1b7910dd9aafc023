/*
 * Turns marked-up text into a DirectWrite layout and draws it with Direct2D. build_text_layout
 * parses the markup, lays out the plain text and has markup_applier handle one run after another:
 * font commands go straight into the layout, while colours, links and inline objects are also
 * recorded in the rich_text_layout. Brushes belong to a render target, so draw makes them when it
 * meets a new one and remembers it in last_target. Code that changes drawing effects between two
 * draws has to call reset_render_resources, or the colours of the markup are not applied again.
 */
#include "vorn/ui/text/rich_text_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>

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
// Needed besides the percentage limit: a base size of 200 at 1000 % would give 2000, which is
// ignored.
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

// The number wins over the argument, and 0 counts as not given. 0x800000FF is red at about half
// opacity and 0x000000FF is opaque red. Bits above the lower 32 are dropped. With neither number
// nor argument the colour is opaque black.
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

// Units that differ just in their high byte hash alike: U+0141 counts as "A" (0x41). An empty name
// gives hash32_basis.
std::uint32_t vector_icon_name_hash(std::u16string_view name) {
  std::uint32_t h = hash32_basis;
  for (char16_t c : name) h = hash32_step(h, static_cast<std::uint8_t>(c & 0xFF));
  return h;
}

// The layout and the factory are swapped, so the old ones of this object are released together
// with `other`; the lists are moved and `other` is left with empty ones. last_target comes along
// because the brushes that move with the ranges were made for it.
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

namespace {

// Applies the runs of parsed markup to the layout of `out`.
class markup_applier {
 public:
  // `out` must already have its layout. The applier keeps a raw pointer to it and a reference to
  // the options, so it may not outlive the call that builds the text.
  markup_applier(rich_text_layout& out, float base_size, const layout_options& options)
      : out_(out), layout_(out.layout.get()), base_size_(base_size), options_(options) {}

  // A group returns true for a letter it knows even when the number is out of range, so the later
  // groups see just letters unknown to the earlier ones. A letter that no group knows changes
  // nothing and its content stays plain text; append_markup_literal relies on this for its "["
  // commands.
  void apply(const markup_run& run) {
    const DWRITE_TEXT_RANGE range{run.start, run.length};
    if (!apply_font(run, range) && !apply_color_or_link(run, range)) apply_object(run, range);
  }

 private:
  // b w i u - c s f F
  bool apply_font(const markup_run& run, DWRITE_TEXT_RANGE range) {
    const std::uint64_t n = run.first_number;
    switch (run.command) {
      case u'b':
        layout_->SetFontWeight(DWRITE_FONT_WEIGHT(700), range);
        return true;
      case u'w':
        // DirectWrite takes weights from 1 to 999. A "w" without a number arrives as 0 and leaves
        // the weight alone.
        if (n >= 1 && n <= 999) layout_->SetFontWeight(DWRITE_FONT_WEIGHT(n), range);
        return true;
      case u'i':
        layout_->SetFontStyle(DWRITE_FONT_STYLE_ITALIC, range);
        return true;
      case u'u':
        layout_->SetUnderline(TRUE, range);
        return true;
      case u'-':
        layout_->SetStrikethrough(TRUE, range);
        return true;
      case u'c':
        if (n >= 1 && n <= 9) layout_->SetFontStretch(DWRITE_FONT_STRETCH(n), range);
        return true;
      case u's':
        if (n >= 1 && n <= max_size_percent) {
          // The percentage refers to the size of the text format, not to that of an enclosing "s":
          // with a base of 12, 150 gives 18.
          const float size = float(n) * base_size_ * 0.01f;
          if (size <= max_font_size) layout_->SetFontSize(size, range);
        }
        return true;
      case u'f': {
        // The argument is a view into the markup without a terminator, but DirectWrite wants a
        // null-terminated name.
        const std::u16string family(run.argument);
        layout_->SetFontFamilyName(family.c_str(), range);
        return true;
      }
      case u'F':
        if (options_.objects)
          if (auto* collection = options_.objects->find<IDWriteFontCollection>(n))
            layout_->SetFontCollection(collection, range);
        return true;
      default:
        return false;
    }
  }

  // T B h
  bool apply_color_or_link(const markup_run& run, DWRITE_TEXT_RANGE range) {
    switch (run.command) {
      case u'T':
        // Just recorded here: the brush needs a render target, which is first known in draw.
        out_.text_colors.push_back({markup_color(run.first_number, run.argument), range, nullptr});
        return true;
      case u'B':
        out_.backgrounds.push_back({markup_color(run.first_number, run.argument), range, {}});
        return true;
      case u'h':
        if (!options_.links_not_underlined) layout_->SetUnderline(TRUE, range);
        // The target is copied because the argument points into the caller's markup, which the
        // link may outlive.
        out_.links.push_back({range, std::u16string(run.argument)});
        return true;
      default:
        return false;
    }
  }

  // g r I v V
  void apply_object(const markup_run& run, DWRITE_TEXT_RANGE range) {
    const std::uint64_t n = run.first_number;
    switch (run.command) {
      case u'g':
        if (n <= max_gap)
          add_inline(as_inline(com::details::make_value<details::gap_object>(float(n))), range);
        break;
      case u'r':
        add_raster_icon(run, range);
        break;
      case u'I':
        if (options_.objects)
          if (auto* object = options_.objects->find<IDWriteInlineObject>(n))
            add_inline(com_ptr<IDWriteInlineObject>(object), range);
        break;
      case u'v':
      case u'V':
        add_vector_icon(run, range);
        break;
      default:
        break;
    }
  }

  void add_raster_icon(const markup_run& run, DWRITE_TEXT_RANGE range) {
    HICON icon = options_.objects ? options_.objects->find<HICON__>(run.first_number) : nullptr;
    // Without a usable icon only the overlay draws.
    const bool has_overlay = run.second_number != 0 && options_.vector_icons;
    // An icon can be drawn only with an imaging factory, an overlay only with a vector icon site.
    // When neither is possible, the content of the command stays as text.
    if ((!icon || !out_.imaging_factory) && !has_overlay) return;
    const DWRITE_LINE_METRICS& m = first_line();
    // The second number: a vector icon the raster icon draws over itself.
    auto object = com::details::make_value<details::raster_icon_object>(
        out_.imaging_factory.get(), icon, m.height, m.baseline, options_.vector_icons,
        static_cast<std::uint32_t>(run.second_number));
    add_inline(as_inline(object), range);
  }

  void add_vector_icon(const markup_run& run, DWRITE_TEXT_RANGE range) {
    if (!options_.vector_icons) return;
    const std::uint64_t n = run.first_number;
    // A number names the icon by its hash directly; 0 means that the argument holds its name.
    const std::uint32_t hash = n != 0 ? static_cast<std::uint32_t>(n) : vector_icon_name_hash(run.argument);
    const DWRITE_LINE_METRICS& m = first_line();
    add_inline(as_inline(com::details::make_value<details::vector_icon_object>(
                   options_.vector_icons, hash, static_cast<std::uint32_t>(run.second_number), m.height,
                   m.baseline, run.command == u'V')),
               range);
  }

  // The object takes the place of the text in its range, such as the space in "[[[r:1: ]]]". The
  // list also keeps it, so that draw can hand it each new render target.
  void add_inline(com_ptr<IDWriteInlineObject> object, DWRITE_TEXT_RANGE range) {
    layout_->SetInlineObject(object.get(), range);
    out_.inline_objects.push_back(std::move(object));
  }

  // The metrics of the layout's first line, read once.
  const DWRITE_LINE_METRICS& first_line() {
    if (!first_line_read_) {
      // Set before reading, so a failure is not retried and the metrics stay zero. One value
      // serves the whole build, which gives its icons the same height and baseline.
      first_line_read_ = true;
      UINT32 count = 0;
      std::vector<DWRITE_LINE_METRICS> lines(1);
      // Room for one line is enough for a single-line text. For three lines the call fails with
      // count 3, and the second call reads them all, though just the first is kept.
      if (layout_->GetLineMetrics(lines.data(), 1, &count) == E_NOT_SUFFICIENT_BUFFER && count > 0) {
        lines.resize(count);
        layout_->GetLineMetrics(lines.data(), count, &count);
      }
      if (count > 0) first_line_ = lines[0];
    }
    return first_line_;
  }

  rich_text_layout& out_;
  IDWriteTextLayout* layout_;
  float base_size_;
  const layout_options& options_;
  DWRITE_LINE_METRICS first_line_{};
  bool first_line_read_ = false;
};

}  // namespace

// The parser appends to out.text, so `out` should be fresh, with imaging_factory already set if
// raster icons are to show. Without a factory, a format or a layout, out.text is still filled but
// no command is applied.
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
  markup_applier applier(out, base_size, options);
  // Runs come in the order the commands close, so an outer command is applied after those nested
  // in it, and where both set the same property the outer value stands.
  for (const markup_run& run : runs) applier.apply(run);
}

void draw(rich_text_layout& l, ID2D1RenderTarget* target, D2D1_POINT_2F origin, ID2D1Brush* default_brush,
          const draw_options& options) {
  if (!l.layout || !target) return;
  // The pointer is compared, not dereferenced. A changed icon_flag also reaches the objects just
  // through this block, on a new target or after reset_render_resources.
  if (target != l.last_target) {
    l.last_target = target;
    for (auto& object : l.inline_objects) {
      if (auto t = tess::query<details::IRenderTargetTarget>(object.get()))
        t->set_render_target(target, options.icon_flag);
    }
    // Contrasting text on solid backgrounds first: a colour the markup gives wins over it.
    for (background_range& b : l.backgrounds) {
      b.text_brush.reset();
      // A mostly transparent background lets what lies behind show through, so its colour says
      // little about contrast. Alpha 0x80 (0.502) counts as solid, 0x7F (0.498) does not.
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
        // Asks for the number of rectangles with no room given, so any result but "buffer too
        // small" means there is nothing to fill. A range that wraps over lines gives several
        // rectangles. The 1024 bytes on the stack hold 28 of them; more go to the heap buffer.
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
  // Drawn last, so that the text lies over the background fills.
  target->DrawTextLayout(origin, l.layout.get(), default_brush, options.text_options);
}

// A link matches when the whole hit cluster lies inside it: a link at 5 of length 3 takes a
// one-unit hit at 7 (8 <= 8) but not at 8. The sums are 64-bit so they cannot wrap. Of nested
// links the inner one is found, as it closed first.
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

// Works once per layout; a rebuilt layout starts with the flag cleared. The next draw on a new
// target sets "T" colours afterwards, so these win over the link colour.
void apply_link_effect(rich_text_layout& l, IUnknown* effect) {
  if (l.links_colored) return;
  l.links_colored = true;
  if (!l.layout) return;
  for (const link& k : l.links) l.layout->SetDrawingEffect(effect, k.range);
}

// Makes the next draw create the brushes and set their effects again, and hand the target to the
// inline objects once more, even if the target is the same.
void reset_render_resources(rich_text_layout& l) {
  l.last_target = nullptr;
  for (text_color_range& c : l.text_colors) c.brush.reset();
  for (background_range& b : l.backgrounds) b.text_brush.reset();
}

}  // namespace vorn::d2d
