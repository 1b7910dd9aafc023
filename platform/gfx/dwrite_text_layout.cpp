/*
 * Turns a UTF-16 text and its per-unit properties into a pango layout, then answers measuring,
 * hit-test and drawing calls in DirectWrite terms. Setters write small table indexes and plain
 * values into props_, one entry per code unit, and then tell the engine that its layout is out of
 * date. Methods that need the laid-out text call ensure() on the engine before they touch pango
 * lines, runs or the lookup tables. Those tables join three ways of counting: UTF-8 bytes in
 * pango, characters, and UTF-16 units at the interface. Lengths from pango are divided by S, and
 * the engine's offset_x and offset_y place the layout inside its box.
 */
#include "platform/gfx/dwrite_text_layout.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/gfx/detail/layout_engine.hpp"

using tess::gfx::detail::layout_engine;

namespace {
// A double, so that dividing pango's integer units keeps the fraction: 1536 / S is 1.5, where an
// integer division would give 1.
constexpr double S = PANGO_SCALE;

// Besides CR and LF this takes the Unicode line and paragraph separators and NEL. Each is a single
// UTF-16 unit, so testing one unit is enough and half of a surrogate pair cannot match.
bool is_newline_unit(char16_t c) {
  return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85;
}
// Newlines count as space too, and so does the no-break space 0xA0: this decides what is trailing
// whitespace, not where a line may wrap.
bool is_space_unit(char16_t c) {
  return c == u' ' || c == u'\t' || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A) ||
         is_newline_unit(c);
}

// Shared ending of the methods that return arrays. A caller can pass a null buffer with a count of
// 0 to learn the size, then call again with enough room.
template <class T>
HRESULT fill_out(const std::vector<T>& items, T* out, UINT32 max_count, UINT32* actual) {
  // The count is written before the size test, so it is also there when the buffer turns out too
  // small.
  if (!actual) return E_INVALIDARG;
  *actual = UINT32(items.size());
  // A null buffer is an error only when there is something to copy; an empty result with a null
  // buffer succeeds.
  if (items.size() > max_count || (!out && !items.empty())) return E_NOT_SUFFICIENT_BUFFER;
  std::copy(items.begin(), items.end(), out);
  return S_OK;
}
}  // namespace

// Negative box sizes become 0 here, whereas the setters reject them. A NaN becomes 0 as well,
// because std::max keeps its first argument when the comparison is false. engine_ is the last
// member declared, so it is built after the tables and destroyed before them.
IDWriteTextLayout::IDWriteTextLayout(std::u16string text, const IDWriteTextFormat& format, FLOAT max_width,
                                     FLOAT max_height)
    : IDWriteTextFormat(format),
      text_(std::move(text)),
      max_width_(std::max(0.f, max_width)),
      max_height_(std::max(0.f, max_height)),
      engine_(std::make_unique<layout_engine>(*this)) {
  // Entry 0 of each table is the default that a fresh unit_props points to: the format's own
  // family, collection and locale, and an empty pointer meaning "none" for effects and objects.
  // These entries must stay first, since index 0 is used without a lookup.
  families_.push_back(format.family());
  collections_.emplace_back(format.collection());
  effects_.emplace_back();
  objects_.emplace_back();
  locales_.push_back(format.locale());
  unit_props base;
  base.weight = format.GetFontWeight();
  base.style = format.GetFontStyle();
  base.stretch = format.GetFontStretch();
  base.size = format.GetFontSize();
  props_.assign(text_.size(), base);
}

// Defined here and not in the header, because the unique_ptr needs the complete layout_engine type
// to delete it and the header only declares that type.
IDWriteTextLayout::~IDWriteTextLayout() = default;

// Every setter that alters the text's properties or its box must end up here, or later measuring
// and drawing would go on using the earlier layout.
void IDWriteTextLayout::changed() {
  if (engine_) engine_->invalidate();
}

// Runs in debug builds through the asserts of the range setters. It proves that each index can be
// used without a bounds check elsewhere, and that object ranges are well marked.
bool IDWriteTextLayout::self_check() const {
  if (props_.size() != text_.size()) return false;
  for (size_t i = 0; i < props_.size(); ++i) {
    const auto& p = props_[i];
    if (p.family >= families_.size() || p.collection >= collections_.size() || p.effect >= effects_.size() ||
        p.object >= objects_.size() || p.locale >= locales_.size()) {
      return false;
    }
    // An object range starts with its start mark; a unit without an object carries none.
    if (p.object == 0 && p.object_start) return false;
    // A unit inside an object without a start mark must continue the unit before it. Objects 0,3,3
    // with marks no,yes,no pass; objects 0,3,3 with no mark fail at the second unit.
    if (p.object != 0 && !p.object_start && (i == 0 || props_[i - 1].object != p.object)) return false;
  }
  // Index 0 stands for "none", so the first effect and the first object must be empty.
  return !effects_.front() && !objects_.front();
}

// Gives equal values the same index, so the getters can compare indexes in place of names or
// pointers when they look for a range. Entries are only appended, which keeps the indexes already
// stored in props_ valid. The search is linear and suits tables with few distinct values.
template <class T>
UINT16 IDWriteTextLayout::intern(std::vector<T>& table, const T& value) {
  auto it = std::find(table.begin(), table.end(), value);
  if (it != table.end()) return UINT16(it - table.begin());
  table.push_back(value);
  return UINT16(table.size() - 1);
}

// Applies f to each unit of the range and then drops the old layout. A range that starts beyond
// the text changes no unit and still returns S_OK.
template <class F>
HRESULT IDWriteTextLayout::set_range(DWRITE_TEXT_RANGE range, F&& f) {
  // The sum is made in 64 bits: start 5 with length 0xFFFFFFFF would wrap to 4 in 32 bits and
  // select nothing, but here it is cut to the text's end.
  const UINT64 end = std::min<UINT64>(UINT64(range.startPosition) + range.length, text_.size());
  for (UINT64 i = range.startPosition; i < end; ++i) f(props_[size_t(i)]);
  changed();
  assert(self_check());
  return S_OK;
}

HRESULT IDWriteTextLayout::SetMaxWidth(FLOAT w) {
  // Written as a negation so that NaN is refused along with negative values.
  if (!(w >= 0)) return E_INVALIDARG;
  max_width_ = w;
  changed();
  return S_OK;
}
HRESULT IDWriteTextLayout::SetMaxHeight(FLOAT h) {
  if (!(h >= 0)) return E_INVALIDARG;
  max_height_ = h;
  changed();
  return S_OK;
}
// Null is not treated apart here: it is interned like any other collection and gets an index of
// its own or shares that of an equal entry.
HRESULT IDWriteTextLayout::SetFontCollection(IDWriteFontCollection* collection, DWRITE_TEXT_RANGE range) {
  const UINT16 index = intern(collections_, tess::com_ptr<IDWriteFontCollection>(collection));
  return set_range(range, [&](unit_props& p) { p.collection = index; });
}
HRESULT IDWriteTextLayout::SetFontFamilyName(const WCHAR* name, DWRITE_TEXT_RANGE range) {
  if (!name) return E_INVALIDARG;
  const UINT16 index = intern(families_, std::u16string(name));
  return set_range(range, [&](unit_props& p) { p.family = index; });
}
HRESULT IDWriteTextLayout::SetFontWeight(DWRITE_FONT_WEIGHT weight, DWRITE_TEXT_RANGE range) {
  if (weight < 1 || weight > 999) return E_INVALIDARG;
  return set_range(range, [&](unit_props& p) { p.weight = weight; });
}
HRESULT IDWriteTextLayout::SetFontStyle(DWRITE_FONT_STYLE style, DWRITE_TEXT_RANGE range) {
  if (style > DWRITE_FONT_STYLE_ITALIC) return E_INVALIDARG;
  return set_range(range, [&](unit_props& p) { p.style = style; });
}
HRESULT IDWriteTextLayout::SetFontStretch(DWRITE_FONT_STRETCH stretch, DWRITE_TEXT_RANGE range) {
  if (stretch < DWRITE_FONT_STRETCH_ULTRA_CONDENSED || stretch > DWRITE_FONT_STRETCH_ULTRA_EXPANDED)
    return E_INVALIDARG;
  return set_range(range, [&](unit_props& p) { p.stretch = stretch; });
}
HRESULT IDWriteTextLayout::SetFontSize(FLOAT size, DWRITE_TEXT_RANGE range) {
  // The first test refuses zero, negative sizes and NaN, the second infinity.
  if (!(size > 0) || !std::isfinite(size)) return E_INVALIDARG;
  return set_range(range, [&](unit_props& p) { p.size = size; });
}
HRESULT IDWriteTextLayout::SetUnderline(BOOL underline, DWRITE_TEXT_RANGE range) {
  // Any nonzero BOOL counts as true, so 1 and 2 store the same value and do not split a range in
  // GetUnderline.
  return set_range(range, [&](unit_props& p) { p.underline = underline != FALSE; });
}
HRESULT IDWriteTextLayout::SetStrikethrough(BOOL strikethrough, DWRITE_TEXT_RANGE range) {
  return set_range(range, [&](unit_props& p) { p.strikethrough = strikethrough != FALSE; });
}
HRESULT IDWriteTextLayout::SetDrawingEffect(IUnknown* effect, DWRITE_TEXT_RANGE range) {
  // Null clears the effect by going straight to the reserved entry 0.
  const UINT16 index = effect ? intern(effects_, tess::com_ptr<IUnknown>(effect)) : 0;
  return set_range(range, [&](unit_props& p) { p.effect = index; });
}
// Does its own loop because the start mark depends on the unit's position, which set_range does
// not pass on. Take object A on units 2 to 7 and then B on 4 and 5: the marks end up on 2 for A,
// on 4 for B and on 6, where the rest of A begins. Draw emits an object at each marked unit, so A
// appears both before and after B.
HRESULT IDWriteTextLayout::SetInlineObject(IDWriteInlineObject* object, DWRITE_TEXT_RANGE range) {
  const UINT16 index = object ? intern(objects_, tess::com_ptr<IDWriteInlineObject>(object)) : 0;
  const UINT64 end = std::min<UINT64>(UINT64(range.startPosition) + range.length, text_.size());
  for (UINT64 i = range.startPosition; i < end; ++i) {
    props_[size_t(i)].object = index;
    props_[size_t(i)].object_start = index != 0 && i == range.startPosition;
  }
  // An object cut by the new range starts again after it.
  if (end < text_.size() && props_[size_t(end)].object != 0) props_[size_t(end)].object_start = true;
  changed();
  assert(self_check());
  return S_OK;
}

HRESULT IDWriteTextLayout::SetLocaleName(const WCHAR* locale, DWRITE_TEXT_RANGE range) {
  if (!locale) return E_INVALIDARG;
  const UINT16 index = intern(locales_, std::u16string(locale));
  return set_range(range, [&](unit_props& p) { p.locale = index; });
}

// Grows outwards from position while the neighbours match it. With sizes 12,12,16,16,16,12 and
// position 3 the result is start 2, length 3. The position must lie inside the text; the getters
// check that first. The comparison is a plain function pointer, so the lambdas passed in cannot
// capture.
DWRITE_TEXT_RANGE IDWriteTextLayout::same_range(UINT32 position,
                                                bool (*same)(const unit_props&, const unit_props&)) const {
  UINT32 first = position, last = position + 1;
  while (first > 0 && same(props_[first - 1], props_[position])) --first;
  while (last < props_.size() && same(props_[last], props_[position])) ++last;
  return {first, last - first};
}

HRESULT IDWriteTextLayout::GetFontSize(UINT32 position, FLOAT* size, DWRITE_TEXT_RANGE* range) const {
  if (!size) return E_INVALIDARG;
  if (position >= props_.size()) return E_INVALIDARG;
  *size = props_[position].size;
  // The range is optional, and the scan for it is skipped when nobody asks.
  if (range)
    *range = same_range(position, [](const unit_props& a, const unit_props& b) { return a.size == b.size; });
  return S_OK;
}
HRESULT IDWriteTextLayout::GetFontWeight(UINT32 position, DWRITE_FONT_WEIGHT* weight,
                                         DWRITE_TEXT_RANGE* range) const {
  if (!weight) return E_INVALIDARG;
  if (position >= props_.size()) return E_INVALIDARG;
  *weight = props_[position].weight;
  if (range) {
    *range =
        same_range(position, [](const unit_props& a, const unit_props& b) { return a.weight == b.weight; });
  }
  return S_OK;
}
HRESULT IDWriteTextLayout::GetUnderline(UINT32 position, BOOL* underline, DWRITE_TEXT_RANGE* range) const {
  if (!underline) return E_INVALIDARG;
  if (position >= props_.size()) return E_INVALIDARG;
  *underline = props_[position].underline;
  if (range) {
    *range = same_range(position,
                        [](const unit_props& a, const unit_props& b) { return a.underline == b.underline; });
  }
  return S_OK;
}
HRESULT IDWriteTextLayout::GetDrawingEffect(UINT32 position, IUnknown** effect,
                                            DWRITE_TEXT_RANGE* range) const {
  if (!effect) return E_INVALIDARG;
  if (position >= props_.size()) return E_INVALIDARG;
  // A unit without an effect has index 0, so the empty first entry is handed out and needs no case
  // of its own.
  tess::hand_out(effects_[props_[position].effect], effect);
  if (range)
    *range =
        same_range(position, [](const unit_props& a, const unit_props& b) { return a.effect == b.effect; });
  return S_OK;
}
HRESULT IDWriteTextLayout::GetInlineObject(UINT32 position, IDWriteInlineObject** object,
                                           DWRITE_TEXT_RANGE* range) const {
  if (!object) return E_INVALIDARG;
  if (position >= props_.size()) return E_INVALIDARG;
  tess::hand_out(objects_[props_[position].object], object);
  if (range)
    *range =
        same_range(position, [](const unit_props& a, const unit_props& b) { return a.object == b.object; });
  return S_OK;
}

// Walks the engine's runs and sends each to the renderer as glyphs, inline objects and
// decorations. Ellipsis runs are handled first and leave the loop early; for the others the glyph
// arrays are collected, objects are drawn on the way, and then the glyph run goes out, followed by
// its underline and strikethrough.
HRESULT IDWriteTextLayout::Draw(void* context, IDWriteTextRenderer* renderer, FLOAT origin_x,
                                FLOAT origin_y) {
  if (!renderer) return E_INVALIDARG;
  auto& e = *engine_;
  e.ensure();
  const bool rtl = GetReadingDirection() == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT;
  std::vector<UINT16> glyphs, cluster_map;
  std::vector<FLOAT> advances;
  std::vector<DWRITE_GLYPH_OFFSET> offsets;
  for (const auto& [run, logical, run_baseline] : e.drawn_runs()) {
    // Origin, box offset and run position add up in the caller's units: origin 100, offset 10 and
    // a run at 5120 pango units (5120 / 1024 = 5) give x = 115.
    const double x = origin_x + e.offset_x + logical.x / S;
    const double baseline = origin_y + e.offset_y + run_baseline / S;
    PangoItem* item = run->item;
    PangoGlyphString* gs = run->glyphs;
    // Item offsets are bytes of pango's UTF-8 text, while props_ is indexed by UTF-16 units. The
    // properties of the first unit stand for the whole run: size, locale, effect and decorations
    // are taken from it.
    const UINT32 unit = e.unit_of_byte(item->offset);
    const unit_props& p = props_[std::min<size_t>(unit, props_.size() - 1)];
    IUnknown* effect = effects_[p.effect].get();

    if (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) {
      // The cut: the format's trimming sign stands where pango put its ellipsis.
      if (auto* sign = trimming_sign()) {
        DWRITE_INLINE_OBJECT_METRICS m;
        sign->GetMetrics(&m);
        // The sign's own baseline is put on the line's: with a baseline at 50 and a sign baseline
        // of 12 its top is at 38. Inline objects below are placed the same way.
        renderer->DrawInlineObject(context, FLOAT(x), FLOAT(baseline - m.baseline), sign, FALSE, rtl, effect);
      }
      // Also taken when the format has no sign, so pango's own ellipsis glyphs are never sent to
      // the renderer.
      continue;
    }
    double gx = x;
    glyphs.clear();
    advances.clear();
    offsets.clear();
    for (int i = 0; i < gs->num_glyphs; ++i) {
      const PangoGlyphInfo& g = gs->glyphs[i];
      // log_clusters holds byte offsets relative to the item, so the item's offset is added before
      // the lookup.
      const int ch = e.char_of_byte(item->offset + gs->log_clusters[i]);
      if (e.is_object_char(ch)) {
        const UINT32 u = e.char_unit[size_t(ch)];
        // An object may cover several units but is drawn once, at its marked first unit. The other
        // units still move gx by their width.
        if (props_[u].object_start) {
          auto* object = objects_[props_[u].object].get();
          DWRITE_INLINE_OBJECT_METRICS m;
          object->GetMetrics(&m);
          renderer->DrawInlineObject(context, FLOAT(gx), FLOAT(baseline - m.baseline), object, FALSE, rtl,
                                     effects_[props_[u].effect].get());
        }
      } else {
        // An empty glyph has nothing to show, and a glyph with the unknown flag carries a
        // character code, not a font index. Both get 0xFFFF in their slot but keep their advance,
        // so the three arrays stay parallel and later glyphs keep their place.
        const bool drawable = g.glyph != PANGO_GLYPH_EMPTY && !(g.glyph & PANGO_GLYPH_UNKNOWN_FLAG);
        glyphs.push_back(drawable ? UINT16(g.glyph) : UINT16(0xFFFF));
        advances.push_back(FLOAT(g.geometry.width / S));
        // The vertical offset changes sign because pango counts downwards and DirectWrite's
        // ascender offset counts upwards.
        offsets.push_back({FLOAT(g.geometry.x_offset / S), FLOAT(-g.geometry.y_offset / S)});
      }
      gx += g.geometry.width / S;
    }
    // A run made up only of inline objects has no glyphs left to draw.
    if (glyphs.empty()) continue;
    const UINT32 end_unit = e.unit_of_byte(item->offset + item->length);
    cluster_map.assign(end_unit - unit, 0);
    // k counts only the glyphs that were pushed above. Object glyphs are passed over, so the
    // indexes in the map match the glyphs array and not pango's glyph string.
    for (int i = 0, k = 0; i < gs->num_glyphs; ++i) {
      const UINT32 u = e.unit_of_byte(item->offset + gs->log_clusters[i]);
      if (u >= unit && u < end_unit) cluster_map[u - unit] = UINT16(k);
      if (!e.is_object_char(e.char_of_byte(item->offset + gs->log_clusters[i]))) ++k;
    }
    // The run and its description point into vectors that are cleared for the next run, and into
    // text_ and locales_. A renderer that needs the data after the call must copy it.
    DWRITE_GLYPH_RUN gr;
    gr.fontFace = e.face(item->analysis.font);
    gr.fontEmSize = p.size;
    gr.glyphCount = UINT32(glyphs.size());
    gr.glyphIndices = glyphs.data();
    gr.glyphAdvances = advances.data();
    gr.glyphOffsets = offsets.data();
    gr.bidiLevel = item->analysis.level;
    DWRITE_GLYPH_RUN_DESCRIPTION desc;
    desc.localeName = locales_[p.locale].c_str();
    desc.string = text_.data() + unit;
    desc.stringLength = end_unit - unit;
    desc.clusterMap = cluster_map.data();
    desc.textPosition = unit;
    renderer->DrawGlyphRun(context, FLOAT(x), FLOAT(baseline), DWRITE_MEASURING_MODE_NATURAL, &gr, &desc,
                           effect);
    if (p.underline || p.strikethrough) {
      // Font metrics are fetched only for decorated runs; the holder owns the reference pango
      // returns.
      const tess::gdi::font_metrics_holder font_metrics(
          pango_font_get_metrics(item->analysis.font, item->analysis.language));
      PangoFontMetrics* fm = font_metrics.get();
      if (p.underline) {
        DWRITE_UNDERLINE u;
        u.width = FLOAT(logical.width / S);
        u.thickness = FLOAT(pango_font_metrics_get_underline_thickness(fm) / S);
        // Pango gives positions above the baseline, the renderer expects offsets below it. An
        // underline position of -1536 becomes an offset of 1.5 below; a strikethrough position of
        // 4096 becomes -4, which is above.
        u.offset = FLOAT(-pango_font_metrics_get_underline_position(fm) / S);
        u.runHeight = FLOAT(logical.height / S);
        u.localeName = desc.localeName;
        renderer->DrawUnderline(context, FLOAT(x), FLOAT(baseline), &u, effect);
      }
      if (p.strikethrough) {
        DWRITE_STRIKETHROUGH s;
        s.width = FLOAT(logical.width / S);
        s.thickness = FLOAT(pango_font_metrics_get_strikethrough_thickness(fm) / S);
        s.offset = FLOAT(-pango_font_metrics_get_strikethrough_position(fm) / S);
        s.localeName = desc.localeName;
        renderer->DrawStrikethrough(context, FLOAT(x), FLOAT(baseline), &s, effect);
      }
    }
  }
  return S_OK;
}

namespace {
// Width of a line's content without its trailing whitespace, and its left edge (pango units).
void line_widths(PangoLayoutLine* line, const layout_engine& e, const std::u16string& text, int& left,
                 int& width_no_ws, int& width) {
  PangoRectangle r;
  pango_layout_line_get_extents(line, nullptr, &r);
  left = r.x;
  width = r.width;
  // Steps back one character at a time: the byte before content_end belongs to the last character,
  // and char_byte gives that character's first byte. For "ab " the end goes from 3 to 2 and stops
  // at the b. A line of spaces only ends at its start, which leaves width_no_ws at 0.
  int content_end = line->start_index + line->length;
  while (content_end > line->start_index) {
    const int ch = e.char_of_byte(content_end - 1);
    if (!is_space_unit(text[e.char_unit[size_t(ch)]])) break;
    content_end = e.char_byte[size_t(ch)];
  }
  width_no_ws = 0;
  if (content_end > line->start_index) {
    int* ranges = nullptr;
    int n = 0;
    // In text of mixed direction the content can fall into several pieces, so the width spans from
    // the leftmost to the rightmost edge. Pango allocates the array and the holder frees it.
    pango_layout_line_get_x_ranges(line, line->start_index, content_end, &ranges, &n);
    const tess::gdi::g_memory_holder<int> owned_ranges(ranges);
    int lo = INT32_MAX, hi = INT32_MIN;
    for (int i = 0; i < n; ++i) {
      lo = std::min(lo, ranges[2 * i]);
      hi = std::max(hi, ranges[2 * i + 1]);
    }
    if (n) {
      width_no_ws = hi - lo;
      left = lo;
    }
  }
}
}  // namespace

// Widths are the largest over all lines, once without and once with trailing whitespace.
// layoutWidth and layoutHeight report the box the caller set, not the space the text takes.
HRESULT IDWriteTextLayout::GetMetrics(DWRITE_TEXT_METRICS* metrics) {
  if (!metrics) return E_INVALIDARG;
  auto& e = *engine_;
  e.ensure();
  PangoRectangle logical;
  pango_layout_get_extents(e.layout.get(), nullptr, &logical);
  double left = 1e30, width = 0, width_ws = 0;
  for (GSList* l = pango_layout_get_lines_readonly(e.layout.get()); l; l = l->next) {
    int x = 0, w = 0, wws = 0;
    line_widths(static_cast<PangoLayoutLine*>(l->data), e, text_, x, w, wws);
    PangoRectangle r;
    pango_layout_line_get_extents(static_cast<PangoLayoutLine*>(l->data), nullptr, &r);
    left = std::min(left, x / S);
    width = std::max(width, w / S);
    width_ws = std::max(width_ws, wws / S);
  }
  if (left > 1e29) left = 0;
  // Line extents are relative to the line start; the layout adds the alignment.
  const tess::gdi::layout_iter_holder iter(pango_layout_get_iter(e.layout.get()));
  PangoLayoutIter* it = iter.get();
  // The left edge is that of the line reaching furthest left: lines starting at 40 and 60 in a
  // right-aligned text give 40. A pango layout has at least one line, even for an empty text, so
  // the loop may test at its end.
  double min_x = 1e30;
  do {
    PangoRectangle r;
    pango_layout_iter_get_line_extents(it, nullptr, &r);
    min_x = std::min(min_x, r.x / S);
  } while (pango_layout_iter_next_line(it));
  metrics->left = FLOAT(e.offset_x + (min_x < 1e29 ? min_x : 0));
  metrics->top = FLOAT(e.offset_y);
  metrics->width = FLOAT(width);
  metrics->widthIncludingTrailingWhitespace = FLOAT(width_ws);
  metrics->height = FLOAT(logical.height / S);
  metrics->layoutWidth = max_width_;
  metrics->layoutHeight = max_height_;
  metrics->maxBidiReorderingDepth = 1;
  metrics->lineCount = UINT32(pango_layout_get_line_count(e.layout.get()));
  return S_OK;
}

// Works in two passes: the first measures each line's height, baseline, content and whitespace,
// the second adds the newlines, which need the start of the following line.
HRESULT IDWriteTextLayout::GetLineMetrics(DWRITE_LINE_METRICS* metrics, UINT32 max_count,
                                          UINT32* actual_count) {
  auto& e = *engine_;
  e.ensure();
  std::vector<DWRITE_LINE_METRICS> lines;
  const tess::gdi::layout_iter_holder iter(pango_layout_get_iter(e.layout.get()));
  PangoLayoutIter* it = iter.get();
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    PangoRectangle r;
    pango_layout_iter_get_line_extents(it, nullptr, &r);
    DWRITE_LINE_METRICS m;
    m.height = FLOAT(r.height / S);
    // The iterator's baseline is measured from the top of the layout; taking off the line's top
    // makes it relative to the line. A baseline at 45 in a line starting at 30 gives 15.
    m.baseline = FLOAT((pango_layout_iter_get_baseline(it) - r.y) / S);
    const UINT32 start = e.unit_of_byte(line->start_index);
    const UINT32 content_end = e.unit_of_byte(line->start_index + line->length);
    m.length = content_end - start;  // the newline is added when the next line is known
    UINT32 ws = 0;
    while (ws < m.length && is_space_unit(text_[content_end - 1 - ws])) ++ws;
    m.trailingWhitespaceLength = ws;
    for (GSList* run = line->runs; run; run = run->next) {
      auto* glyph_item = static_cast<PangoGlyphItem*>(run->data);
      if (glyph_item->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) m.isTrimmed = TRUE;
    }
    lines.push_back(m);
  } while (pango_layout_iter_next_line(it));
  // Each line ends where the next starts: what lies between is its newline.
  GSList* l = pango_layout_get_lines_readonly(e.layout.get());
  for (size_t i = 0; i < lines.size(); ++i, l = l ? l->next : nullptr) {
    auto* line = static_cast<PangoLayoutLine*>(l->data);
    const UINT32 start = e.unit_of_byte(line->start_index);
    const UINT32 next = l->next ? e.unit_of_byte(static_cast<PangoLayoutLine*>(l->next->data)->start_index)
                                : UINT32(text_.size());
    // For "ab \ncd" the first line has 3 units of content, one of them a space, and the next line
    // starts at 4. The newline is thus 1, the length 4 and the trailing whitespace 2. Where a line
    // merely wraps, the next one starts right at its content end and the newline is 0.
    const UINT32 newline = next - start - lines[i].length;
    lines[i].newlineLength = newline;
    lines[i].length += newline;
    lines[i].trailingWhitespaceLength += newline;
  }
  return fill_out(lines, metrics, max_count, actual_count);
}

HRESULT IDWriteTextLayout::GetClusterMetrics(DWRITE_CLUSTER_METRICS* metrics, UINT32 max_count,
                                             UINT32* actual_count) {
  auto& e = *engine_;
  e.ensure();
  int n_attrs = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(e.layout.get(), &n_attrs);
  std::vector<DWRITE_CLUSTER_METRICS> clusters;
  // char_unit has one entry more than there are characters, for the end of the text. This lets the
  // length of the last cluster be computed like that of the others.
  const int chars = int(e.char_unit.size()) - 1;
  for (int ch = 0; ch < chars;) {
    auto [first, last] = e.cluster_of(ch);
    DWRITE_CLUSTER_METRICS m{};
    const char16_t c = text_[e.char_unit[size_t(first)]];
    // Counted in UTF-16 units, so a cluster of one character outside the basic plane has length 2.
    m.length = UINT16(e.char_unit[size_t(last)] - e.char_unit[size_t(first)]);
    m.isNewline = is_newline_unit(c);
    // An object hides the text it covers, so a space beneath it does not make the cluster
    // whitespace.
    m.isWhitespace = !e.is_object_char(first) && is_space_unit(c);
    // Pango's is_line_break says whether a line may break before a character, so the one after the
    // cluster is asked. The end of the text always allows a break.
    m.canWrapLineAfter = last >= chars || (last < n_attrs && attrs[last].is_line_break);
    m.isRightToLeft = GetReadingDirection() == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT;
    // A newline keeps the width 0 it got from the initialisation.
    if (!m.isNewline) {
      double l, t, w, h;
      e.cluster_rect(first, last, l, t, w, h);
      m.width = FLOAT(w);
    }
    clusters.push_back(m);
    // The loop moves on only through this value, so cluster_of must return an end beyond ch.
    ch = last;
  }
  return fill_out(clusters, metrics, max_count, actual_count);
}

// Lays out a copy at width 0, which makes pango wrap at every word boundary; the widest line is
// then the longest unbreakable piece. The copy leaves the engine's own layout as it was. It has
// the same text, so the engine's byte and character tables serve for it too.
HRESULT IDWriteTextLayout::DetermineMinWidth(FLOAT* min_width) {
  if (!min_width) return E_INVALIDARG;
  auto& e = *engine_;
  e.ensure();
  const tess::gdi::g_object_holder<PangoLayout> narrow_copy(pango_layout_copy(e.layout.get()));
  PangoLayout* narrow = narrow_copy.get();
  // With ellipsizing on, lines would be shortened and the measured width would be that of the cut
  // text.
  pango_layout_set_ellipsize(narrow, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_wrap(narrow, PANGO_WRAP_WORD);
  pango_layout_set_width(narrow, 0);
  double widest = 0;
  for (GSList* l = pango_layout_get_lines_readonly(narrow); l; l = l->next) {
    int x, w, wws;
    line_widths(static_cast<PangoLayoutLine*>(l->data), e, text_, x, w, wws);
    widest = std::max(widest, w / S);
  }
  *min_width = FLOAT(widest);
  return S_OK;
}

HRESULT IDWriteTextLayout::HitTestPoint(FLOAT x, FLOAT y, BOOL* is_trailing_hit, BOOL* is_inside,
                                        DWRITE_HIT_TEST_METRICS* metrics) {
  if (!is_trailing_hit || !is_inside || !metrics) return E_INVALIDARG;
  auto& e = *engine_;
  e.ensure();
  int index = 0, trailing = 0;
  // The point is made relative to the layout and rounded to whole pango units, since pango takes
  // integers.
  const gboolean inside = pango_layout_xy_to_index(e.layout.get(), int(std::lround((x - e.offset_x) * S)),
                                                   int(std::lround((y - e.offset_y) * S)), &index, &trailing);
  const int chars = int(e.char_unit.size()) - 1;
  // A hit at the end of the text gives an index after the last character, which is brought back to
  // that character. With an empty text the result is 0.
  int ch = std::min(e.char_of_byte(index), std::max(0, chars - 1));
  auto [first, last] = e.cluster_of(ch);
  *metrics = e.cluster_metrics(first, last);
  *is_inside = inside && chars > 0;
  // Past the end of a line counts as the trailing side of its last cluster.
  *is_trailing_hit = chars > 0 && (trailing > 0 || (!inside && x >= metrics->left + metrics->width));
  if (*is_trailing_hit && *is_inside && trailing == 0) *is_trailing_hit = FALSE;
  return S_OK;
}

// Gives the caret position at one side of the cluster that holds position. Positions at or beyond
// the end all yield the end of the text.
HRESULT IDWriteTextLayout::HitTestTextPosition(UINT32 position, BOOL is_trailing_hit, FLOAT* x, FLOAT* y,
                                               DWRITE_HIT_TEST_METRICS* metrics) {
  if (!x || !y || !metrics) return E_INVALIDARG;
  auto& e = *engine_;
  e.ensure();
  const int chars = int(e.char_unit.size()) - 1;
  if (position >= text_.size()) {
    // The end of the text: an empty cluster after the last one.
    *metrics = e.cluster_metrics(chars, chars);
    *x = metrics->left;
    *y = metrics->top;
    return S_OK;
  }
  auto [first, last] = e.cluster_of(e.char_of_unit(position));
  *metrics = e.cluster_metrics(first, last);
  // The trailing side is on the right in left-to-right reading and on the left otherwise. For a
  // cluster at 10 with width 8, a trailing hit gives 18, or 10 when reading right to left; a
  // leading hit gives the opposite edge.
  const bool rtl = GetReadingDirection() == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT;
  *x = (is_trailing_hit != FALSE) != rtl ? metrics->left + metrics->width : metrics->left;
  *y = metrics->top;
  return S_OK;
}

// Cuts the range against each line and returns one rectangle for each separate visual piece, so a
// selection over three lines gives at least three when each line has selected text.
HRESULT IDWriteTextLayout::HitTestTextRange(UINT32 position, UINT32 length, FLOAT origin_x, FLOAT origin_y,
                                            DWRITE_HIT_TEST_METRICS* metrics, UINT32 max_count,
                                            UINT32* actual_count) {
  auto& e = *engine_;
  e.ensure();
  std::vector<DWRITE_HIT_TEST_METRICS> out;
  const UINT32 end_unit = UINT32(std::min<UINT64>(UINT64(position) + length, text_.size()));
  // unit_byte is also read at text_.size(), so it needs an entry for the end of the text. A start
  // beyond the text is moved there and gives an empty range.
  const int bs = e.unit_byte[std::min<size_t>(position, text_.size())], be = e.unit_byte[end_unit];
  const tess::gdi::layout_iter_holder iter(pango_layout_get_iter(e.layout.get()));
  PangoLayoutIter* it = iter.get();
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    const int ls = line->start_index, le = line->start_index + line->length;
    const int s = std::max(bs, ls), t = std::min(be, le);
    // In a do-while loop, continue goes to the condition, so the iterator still moves to the next
    // line.
    if (s >= t) continue;
    PangoRectangle r;
    pango_layout_iter_get_line_extents(it, nullptr, &r);
    int* ranges = nullptr;
    int n = 0;
    pango_layout_line_get_x_ranges(line, s, t, &ranges, &n);
    const tess::gdi::g_memory_holder<int> owned_ranges(ranges);
    // Touching pieces (runs of different fonts or objects) make one rectangle.
    int k = 0;
    // Merges in place: k never exceeds i, so no piece is overwritten before it is read. Pieces
    // 0-10, 10-30 and 50-60 become 0-30 and 50-60. Only a piece that starts exactly where the
    // previous one ends is joined.
    for (int i = 0; i < n; ++i) {
      if (k > 0 && ranges[2 * i] == ranges[2 * k - 1]) {
        ranges[2 * k - 1] = ranges[2 * i + 1];
      } else {
        ranges[2 * k] = ranges[2 * i];
        ranges[2 * k + 1] = ranges[2 * i + 1];
        ++k;
      }
    }
    n = k;
    for (int i = 0; i < n; ++i) {
      DWRITE_HIT_TEST_METRICS m;
      m.textPosition = e.unit_of_byte(s);
      m.length = e.unit_of_byte(t) - m.textPosition;
      // The x ranges are already measured from the layout's left edge, alignment included, so the
      // line's own r.x is not added. The vertical position does come from the line's extents.
      m.left = FLOAT(origin_x + e.offset_x + ranges[2 * i] / S);
      m.width = FLOAT((ranges[2 * i + 1] - ranges[2 * i]) / S);
      m.top = FLOAT(origin_y + e.offset_y + r.y / S);
      m.height = FLOAT(r.height / S);
      m.isText = !e.is_object_char(e.char_of_byte(s));
      m.bidiLevel = GetReadingDirection() == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT ? 1 : 0;
      out.push_back(m);
    }
  } while (pango_layout_iter_next_line(it));
  return fill_out(out, metrics, max_count, actual_count);
}
