/*
 * Lays text out with pango and answers geometry questions about it in layout box coordinates.
 * ensure() comes first: when the layout is invalid or the font map has a new generation, it
 * rebuilds the UTF-8 text, then the attributes, then the paragraph settings. The first of these
 * steps fills tables that link UTF-16 units, UTF-8 bytes and characters, and the later steps and
 * lookups depend on them. Metrics come from pango units divided by S, shifted by the offsets that
 * the paragraph step computes last.
 */
#include "platform/gfx/detail/layout_engine.hpp"

#include <algorithm>
#include <cmath>

#include "platform/base/utf.hpp"
#include "platform/gfx/detail/font_map.hpp"

namespace tess::gfx::detail {
namespace {
constexpr double S = PANGO_SCALE;
constexpr double max_extent = 1e6;  // DIPs; keeps pango units inside 32 bits

// Clamping comes before scaling, so that a huge width becomes 1e6 * 1024 = 1,024,000,000 units,
// which still fits an int. Negative sizes become 0.
int to_units(double dips) { return int(std::lround(std::clamp(dips, 0.0, max_extent) * S)); }

// The number of bytes follows from the size of the value: U+20AC is at least 0x800 and below
// 0x10000, so it becomes 0xE2 0x82 0xAC. Surrogates are not filtered here; build_text() replaces
// them first.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

PangoWeight weight_of(DWRITE_FONT_WEIGHT w) { return PangoWeight(std::clamp<int>(int(w), 100, 1000)); }
PangoStyle style_of(DWRITE_FONT_STYLE s) {
  return s == DWRITE_FONT_STYLE_ITALIC    ? PANGO_STYLE_ITALIC
         : s == DWRITE_FONT_STYLE_OBLIQUE ? PANGO_STYLE_OBLIQUE
                                          : PANGO_STYLE_NORMAL;
}
// DirectWrite counts stretch from 1 to 9 and pango from 0 to 8, so normal goes from 5 to 4.
// Undefined is 0 and needs its own case, or the clamp would make it the narrowest.
PangoStretch stretch_of(DWRITE_FONT_STRETCH s) {
  return s == DWRITE_FONT_STRETCH_UNDEFINED ? PANGO_STRETCH_NORMAL
                                            : PangoStretch(std::clamp<int>(int(s) - 1, 0, 8));
}
}  // namespace

// The cache owns the face, so the returned pointer is good only until ensure() rebuilds and clears
// it.
IDWriteFontFace* layout_engine::face(PangoFont* font) {
  auto& f = faces[font];
  if (!f) f = make_com<IDWriteFontFace>(font);
  return f.get();
}

// Finds the last character that starts at or before the byte. With starts 0, 1, 4 and the end at
// 5, byte 3 has its upper bound at index 2 and gives character 1; byte 5 gives 3, the index of the
// end entry.
int layout_engine::char_of_byte(int byte) const {
  auto it = std::upper_bound(char_byte.begin(), char_byte.end(), byte);
  return std::max(0, int(it - char_byte.begin()) - 1);
}

// The same search over units, so that either half of a surrogate pair gives the one character made
// from it.
int layout_engine::char_of_unit(UINT32 unit) const {
  auto it = std::upper_bound(char_unit.begin(), char_unit.end(), unit);
  return std::max(0, int(it - char_unit.begin()) - 1);
}

// The size test covers the end entry, whose unit is the text length and has no properties.
bool layout_engine::is_object_char(int ch) const {
  const UINT32 u = char_unit[size_t(ch)];
  return u < owner.props_.size() && owner.props_[u].object != 0;
}

// Writes the text and its index tables in one pass. The final entries let a caller take the extent
// of character i as entry i + 1 minus entry i, and leave one entry in each table for an empty
// text.
void layout_engine::build_text() {
  const auto& text = owner.text_;
  const auto& props = owner.props_;
  utf8.clear();
  unit_byte.assign(text.size() + 1, 0);
  char_byte.clear();
  char_unit.clear();
  for (size_t i = 0; i < text.size();) {
    char32_t cp = text[i];
    size_t n = 1;
    // A pair becomes one character: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    // A half without its partner becomes U+FFFD, because pango needs valid UTF-8.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      n = 2;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    // Word joiners offer no line break beside them, which holds a multi-unit object together
    // behind its first character.
    if (props[i].object) cp = props[i].object_start ? 0xFFFC : 0x2060;  // object, or word joiner
    char_byte.push_back(int(utf8.size()));
    char_unit.push_back(UINT32(i));
    for (size_t k = 0; k < n; ++k) unit_byte[i + k] = int(utf8.size());
    append_utf8(utf8, cp);
    i += n;
  }
  unit_byte[text.size()] = int(utf8.size());
  char_byte.push_back(int(utf8.size()));
  char_unit.push_back(UINT32(text.size()));
}

// Cuts the text into runs of equal properties, gives each run its attributes, then adds those of
// the inline objects. Positions are looked up in the tables of build_text(), which must be
// current.
void layout_engine::build_attributes() {
  const auto& props = owner.props_;
  const gdi::attr_list_holder attrs(pango_attr_list_new());
  // Pango counts attribute positions in bytes, and the list takes ownership of the attribute.
  auto insert = [&](PangoAttribute* a, int start, int end) {
    a->start_index = guint(start);
    a->end_index = guint(end);
    pango_attr_list_insert(attrs.get(), a);
  };
  // The run ends at the first unit that differs in a compared property. A new property that
  // affects fonts or drawing has to join this comparison, or its change inside a run would be
  // lost.
  for (size_t a = 0; a < props.size();) {
    size_t b = a + 1;
    while (b < props.size() && props[b].family == props[a].family &&
           props[b].collection == props[a].collection && props[b].weight == props[a].weight &&
           props[b].style == props[a].style && props[b].stretch == props[a].stretch &&
           props[b].size == props[a].size && props[b].effect == props[a].effect &&
           props[b].underline == props[a].underline && props[b].strikethrough == props[a].strikethrough &&
           props[b].locale == props[a].locale) {
      ++b;
    }
    const auto& p = props[a];
    const int start = unit_byte[a], end = unit_byte[b];
    const gdi::font_description_holder d(pango_font_description_new());
    const std::string family =
        resolve_family(owner.families_[p.family], owner.collections_[p.collection].get());
    pango_font_description_set_family(d.get(), family.c_str());
    pango_font_description_set_weight(d.get(), weight_of(p.weight));
    pango_font_description_set_style(d.get(), style_of(p.style));
    pango_font_description_set_stretch(d.get(), stretch_of(p.stretch));
    // An absolute size is in device units rather than points, so no resolution scaling is applied
    // to the DIPs.
    pango_font_description_set_absolute_size(d.get(), std::max(0.0, double(p.size)) * S);
    insert(pango_attr_font_desc_new(d.get()), start, end);
    // Runs must split where the drawing effect or a decoration changes: an attribute the
    // drawing ignores carries them.
    insert(pango_attr_foreground_new(p.effect, guint16(p.underline | (p.strikethrough << 1)), 0), start, end);
    const std::string locale = tess::utf16_to_utf8(owner.locales_[p.locale]);
    if (!locale.empty())
      insert(pango_attr_language_new(pango_language_from_string(locale.c_str())), start, end);
    a = b;
  }
  // Inline objects: the first character takes the object's box, the rest take none.
  const int chars = int(char_unit.size()) - 1;
  for (int ch = 0; ch < chars; ++ch) {
    const UINT32 u = char_unit[size_t(ch)];
    if (!props[u].object) continue;
    // Stays empty for the later characters of an object, and also when GetMetrics fails, so that
    // such an object takes no room.
    PangoRectangle box{0, 0, 0, 0};
    auto* object = owner.objects_[props[u].object].get();
    if (props[u].object_start) {
      DWRITE_INLINE_OBJECT_METRICS m;
      if (SUCCEEDED(object->GetMetrics(&m))) {
        // The box is measured from the baseline with y pointing down, so its top is negative: a
        // baseline of 12 and a height of 16 give y = -12288 and height 16384, which leaves 4 DIPs
        // below the baseline.
        box = {0, -int(std::lround(m.baseline * S)), int(std::lround(m.width * S)),
               int(std::lround(m.height * S))};
      }
      DWRITE_BREAK_CONDITION before = DWRITE_BREAK_CONDITION_NEUTRAL, after = DWRITE_BREAK_CONDITION_NEUTRAL;
      object->GetBreakConditions(&before, &after);
      // The range spans the previous character and this one, so that the boundary between them
      // lies inside it. The first character of the text has no such boundary.
      if (before == DWRITE_BREAK_CONDITION_MAY_NOT_BREAK && ch > 0) {
        insert(pango_attr_allow_breaks_new(FALSE), char_byte[size_t(ch - 1)], char_byte[size_t(ch + 1)]);
      }
      if (after == DWRITE_BREAK_CONDITION_MAY_NOT_BREAK) {
        int last = ch;
        // Stops at a new start as well as at another object: if characters 0 to 2 share one object
        // value and 0 and 2 are starts, the search from 0 ends at 1.
        while (last + 1 < chars && props[char_unit[size_t(last + 1)]].object == props[u].object &&
               !props[char_unit[size_t(last + 1)]].object_start) {
          ++last;
        }
        // With a following character present, last + 2 is at most the character count, which is
        // the index of the end entry.
        if (last + 1 < chars)
          insert(pango_attr_allow_breaks_new(FALSE), char_byte[size_t(last)], char_byte[size_t(last + 2)]);
      }
    }
    insert(pango_attr_shape_new(&box, &box), char_byte[size_t(ch)], char_byte[size_t(ch + 1)]);
  }
  pango_layout_set_attributes(layout.get(), attrs.get());
}

// Copies the owner's format to the layout and then measures it, so whatever changes the extents
// has to be set before the measuring at the end.
void layout_engine::apply_paragraph() {
  const IDWriteTextFormat& f = owner;
  const gdi::font_description_holder d(pango_font_description_new());
  const std::string family = resolve_family(f.family(), f.collection());
  pango_font_description_set_family(d.get(), family.c_str());
  pango_font_description_set_weight(d.get(), weight_of(f.GetFontWeight()));
  pango_font_description_set_style(d.get(), style_of(f.GetFontStyle()));
  pango_font_description_set_stretch(d.get(), stretch_of(f.GetFontStretch()));
  pango_font_description_set_absolute_size(d.get(), std::max(0.0f, f.GetFontSize()) * S);
  // This font serves text that no attribute covers; it also gives an empty text its line height.
  pango_layout_set_font_description(layout.get(), d.get());

  const bool rtl = f.GetReadingDirection() == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT;
  pango_context_set_base_dir(context.get(), rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
  // The layout keeps results derived from the context and has to be told that the base direction
  // changed.
  pango_layout_context_changed(layout.get());
  pango_layout_set_auto_dir(layout.get(), FALSE);

  switch (f.GetTextAlignment()) {
    case DWRITE_TEXT_ALIGNMENT_TRAILING:
      pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
      break;
    case DWRITE_TEXT_ALIGNMENT_CENTER:
      pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
      break;
    default:
      pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT);
      break;
  }
  pango_layout_set_justify(layout.get(), f.GetTextAlignment() == DWRITE_TEXT_ALIGNMENT_JUSTIFIED);

  const bool wrap = f.GetWordWrapping() != DWRITE_WORD_WRAPPING_NO_WRAP;
  const bool trim = f.trimming().granularity != DWRITE_TRIMMING_GRANULARITY_NONE;
  const double max_w = owner.GetMaxWidth(), max_h = owner.GetMaxHeight();
  // Wrapping and trimming both need a width to work against; -1 removes it and lets the lines run
  // to their natural length.
  if (wrap || trim) {
    pango_layout_set_width(layout.get(), to_units(max_w));
  } else {
    pango_layout_set_width(layout.get(), -1);
  }
  switch (f.GetWordWrapping()) {
    case DWRITE_WORD_WRAPPING_WHOLE_WORD:
      pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
      break;
    case DWRITE_WORD_WRAPPING_CHARACTER:
      pango_layout_set_wrap(layout.get(), PANGO_WRAP_CHAR);
      break;
    default:
      pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
      break;
  }
  if (trim) {
    // A negative height counts lines per paragraph instead of units, so -1 keeps an unwrapped
    // paragraph to one line.
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    // Wrapped text is cut after the last line that fits the height.
    pango_layout_set_height(layout.get(), wrap ? to_units(max_h) : -1);
  } else {
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_NONE);
    pango_layout_set_height(layout.get(), -1);
  }

  // The minimum of one unit keeps the stops from all falling on 0. An increment of 48 DIPs puts
  // them at 49152, 98304 and so on.
  const int tab = std::max(1, int(std::lround(f.GetIncrementalTabStop() * S)));
  const gdi::tab_array_holder tabs(pango_tab_array_new(64, FALSE));
  for (int i = 0; i < 64; ++i) pango_tab_array_set_tab(tabs.get(), i, PANGO_TAB_LEFT, tab * (i + 1));
  pango_layout_set_tabs(layout.get(), tabs.get());

  // Placement of pango's origin inside the layout box.
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  const double align = f.GetTextAlignment() == DWRITE_TEXT_ALIGNMENT_TRAILING ? 1
                       : f.GetTextAlignment() == DWRITE_TEXT_ALIGNMENT_CENTER ? 0.5
                                                                              : 0;
  // With a width set, pango places the lines itself and no shift is added. Otherwise text 120 wide
  // centred in a box of 200 moves by 0.5 * 80 = 40, and leading right-to-left text moves by the
  // full 80. Text wider than the box gets a negative shift unless its factor is 0.
  offset_x = (wrap || trim) ? 0 : align * (std::min(max_w, max_extent) - logical.width / S);
  if (rtl && !(wrap || trim)) offset_x = (1 - align) * (std::min(max_w, max_extent) - logical.width / S);
  const double valign = f.GetParagraphAlignment() == DWRITE_PARAGRAPH_ALIGNMENT_FAR      ? 1
                        : f.GetParagraphAlignment() == DWRITE_PARAGRAPH_ALIGNMENT_CENTER ? 0.5
                                                                                         : 0;
  // Text 30 high in a box of 100 starts at 35 when centred and at 70 when aligned to the far edge.
  offset_y = valign * (std::min(max_h, max_extent) - logical.height / S);
}

// Returns at once while the layout is valid and its context belongs to the current font map
// generation. In a rebuild the text comes before the attributes, which need its byte tables, and
// the paragraph step comes last because it measures both.
void layout_engine::ensure() {
  const unsigned generation = font_map_generation();
  if (valid && generation == context_generation) return;
  if (context && generation != context_generation) {
    // Fonts were added since: lay out again in the new font map.
    context.reset();
  }
  if (!context) {
    context.reset(create_context());
    context_generation = generation;
  }
  layout.reset(pango_layout_new(context.get()));
  // Both caches refer to fonts and runs of the layout just replaced, so they must be emptied with
  // it.
  faces.clear();
  runs.clear();
  runs_known = false;
  build_text();
  pango_layout_set_text(layout.get(), utf8.data(), int(utf8.size()));
  build_attributes();
  apply_paragraph();
  valid = true;
}

const std::vector<layout_engine::drawn_run>& layout_engine::drawn_runs() {
  if (runs_known) return runs;
  const gdi::layout_iter_holder iter(pango_layout_get_iter(layout.get()));
  PangoLayoutIter* it = iter.get();
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    // The iterator gives a null run at the end of each line. Here continue jumps to the loop
    // condition, so the iterator still advances.
    if (!run) continue;
    drawn_run r{run, {}, pango_layout_iter_get_baseline(it)};
    pango_layout_iter_get_run_extents(it, nullptr, &r.logical);
    runs.push_back(r);
  } while (pango_layout_iter_next_run(it));
  runs_known = true;
  return runs;
}

// A position past the end is clamped to the last cluster, and an empty text gives an empty range.
std::pair<int, int> layout_engine::cluster_of(int ch) const {
  const int chars = int(char_unit.size()) - 1;
  if (chars == 0) return {0, 0};
  ch = std::clamp(ch, 0, chars - 1);
  if (is_object_char(ch)) {
    const auto& props = owner.props_;
    const UINT16 object = props[char_unit[size_t(ch)]].object;
    int first = ch, last = ch + 1;
    while (first > 0 && !props[char_unit[size_t(first)]].object_start &&
           props[char_unit[size_t(first - 1)]].object == object) {
      --first;
    }
    while (last < chars && props[char_unit[size_t(last)]].object == object &&
           !props[char_unit[size_t(last)]].object_start) {
      ++last;
    }
    return {first, last};
  }
  int n_attrs = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout.get(), &n_attrs);
  // Pango's array has one entry more than there are characters. If character 5 is an accent
  // combining with 4, entry 5 is no cursor position, so a search from 5 goes back to 4 and gives
  // [4, 6).
  int first = ch, last = ch + 1;
  while (first > 0 && !attrs[first].is_cursor_position) --first;
  while (last < chars && last < n_attrs && !attrs[last].is_cursor_position) ++last;
  return {first, last};
}

// Joins the boxes of the first and last characters. Pango reports right-to-left characters with a
// negative width: x 5000 and width -2000 cover 3000 to 5000, hence the minimum and maximum over
// both edges. Top and height come from the first character alone.
void layout_engine::cluster_rect(int first, int last, double& left, double& top, double& width,
                                 double& height) const {
  PangoRectangle a, b;
  pango_layout_index_to_pos(layout.get(), char_byte[size_t(first)], &a);
  pango_layout_index_to_pos(layout.get(), char_byte[size_t(std::max(first, last - 1))], &b);
  const int x0 = std::min({a.x, a.x + a.width, b.x, b.x + b.width});
  const int x1 = std::max({a.x, a.x + a.width, b.x, b.x + b.width});
  left = x0 / S + offset_x;
  width = (x1 - x0) / S;
  top = a.y / S + offset_y;
  height = a.height / S;
}

// An empty range describes a caret position with zero width; `first` may then be the character
// count, since the tables have an end entry.
DWRITE_HIT_TEST_METRICS layout_engine::cluster_metrics(int first, int last) const {
  DWRITE_HIT_TEST_METRICS m;
  double l = 0, t = 0, w = 0, h = 0;
  if (last > first) {
    cluster_rect(first, last, l, t, w, h);
  } else {
    PangoRectangle r;
    pango_layout_index_to_pos(layout.get(), char_byte[size_t(first)], &r);
    l = r.x / S + offset_x;
    t = r.y / S + offset_y;
    h = r.height / S;
  }
  m.textPosition = char_unit[size_t(first)];
  // The length is in UTF-16 units, so a cluster made of one surrogate pair has length 2.
  m.length = char_unit[size_t(last)] - char_unit[size_t(first)];
  m.left = float(l);
  m.top = float(t);
  m.width = float(w);
  m.height = float(h);
  m.isText = last > first && !is_object_char(first);
  m.isTrimmed = FALSE;
  m.bidiLevel = owner.GetReadingDirection() == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT ? 1 : 0;
  return m;
}

}  // namespace tess::gfx::detail
