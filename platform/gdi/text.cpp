#include "platform/gdi/text.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/base/utf.hpp"
#include "platform/gdi/c_holders.hpp"
#include "platform/gdi/detail/cell_images.hpp"
#include "platform/gdi/detail/color.hpp"
#include "platform/gdi/detail/pixel_clip.hpp"
#include "platform/gdi/font_config.hpp"

namespace {
using namespace tess::gdi;
using namespace tess::gdi::detail;
constexpr double S = PANGO_SCALE;

LOGFONTW default_logfont() {
  LOGFONTW lf{};
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  const std::u16string_view face = tess_ui_font_face;
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  return lf;
}

LOGFONTW dc_logfont(HDC dc) {
  LOGFONTW lf;
  if (dc && tess::font_logfont(static_cast<HFONT>(dc->font), lf)) return lf;
  return default_logfont();
}

std::u16string_view face_of(const LOGFONTW& lf) {
  size_t n = 0;
  while (n < 32 && lf.lfFaceName[n]) ++n;
  return {lf.lfFaceName, n};
}

// The pango description of a logical font: a negative height is the em size, a positive one
// the cell height (ascent + descent).
font_description_holder describe(const LOGFONTW& lf, PangoContext* ctx) {
  font_description_holder d(pango_font_description_new());
  const std::string family = system_family(face_of(lf));
  pango_font_description_set_family(d.get(), family.c_str());
  pango_font_description_set_weight(
      d.get(), PangoWeight(lf.lfWeight <= 0 ? 400 : std::clamp<int>(lf.lfWeight, 100, 1000)));
  pango_font_description_set_style(d.get(), lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  double em = lf.lfHeight < 0 ? -double(lf.lfHeight) : lf.lfHeight == 0 ? 12.0 : double(lf.lfHeight);
  pango_font_description_set_absolute_size(d.get(), std::min(em, 2000.0) * S);
  if (lf.lfHeight > 0) {
    const font_metrics_holder m(pango_context_get_metrics(ctx, d.get(), nullptr));
    const double cell =
        (pango_font_metrics_get_ascent(m.get()) + pango_font_metrics_get_descent(m.get())) / S;
    if (cell > 0) pango_font_description_set_absolute_size(d.get(), std::min(em * em / cell, 2000.0) * S);
  }
  return d;
}

// A pango layout of text in a DC's font, with the mnemonic prefixes handled as DrawTextW does.
// Made in a context of its own, or in `shared` (kept alive by the layout).
struct dc_layout {
  g_object_holder<PangoContext> context;
  g_object_holder<PangoLayout> owned_layout;
  PangoContext* ctx;
  PangoLayout* layout;
  LOGFONTW lf;

  dc_layout(HDC dc, std::u16string_view text, UINT format = DT_NOPREFIX, PangoContext* shared = nullptr)
      : context(shared ? nullptr : create_context()),
        owned_layout(pango_layout_new(shared ? shared : context.get())),
        ctx(shared ? shared : context.get()),
        layout(owned_layout.get()),
        lf(dc_logfont(dc)) {
    pango_layout_set_font_description(layout, describe(lf, ctx).get());
    std::u16string shown;
    std::vector<std::pair<size_t, size_t>> underline_units;
    const bool prefixes = !(format & DT_NOPREFIX);
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      if (prefixes && c == u'&' && i + 1 < text.size()) {
        ++i;
        c = text[i];
        if (c != u'&' && !(format & DT_HIDEPREFIX))
          underline_units.push_back({shown.size(), shown.size() + 1});
      }
      if ((format & DT_SINGLELINE) && (c == u'\r' || c == u'\n')) c = u' ';
      shown += c;
    }
    const std::string utf8 = tess::utf16_to_utf8(shown);
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
    const attr_list_holder attrs(pango_attr_list_new());
    auto byte_of = [&](size_t unit) {
      return tess::utf16_to_utf8(std::u16string_view(shown).substr(0, unit)).size();
    };
    auto add = [&](PangoAttribute* a, size_t from, size_t to) {
      a->start_index = guint(byte_of(from));
      a->end_index = guint(byte_of(to));
      pango_attr_list_insert(attrs.get(), a);
    };
    if (lf.lfUnderline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), 0, shown.size());
    if (lf.lfStrikeOut) add(pango_attr_strikethrough_new(TRUE), 0, shown.size());
    for (auto [from, to] : underline_units) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), from, to);
    pango_layout_set_attributes(layout, attrs.get());
  }
  // Logical extent in whole pixels.
  SIZE extent() const {
    PangoRectangle r;
    pango_layout_get_extents(layout, nullptr, &r);
    return {LONG(std::lround(r.width / S)), LONG(std::lround(r.height / S))};
  }
};

std::u16string_view text_of(LPCWSTR text, int count) {
  if (!text) return {};
  if (count < 0) return std::u16string_view(text);
  return {text, size_t(count)};
}
}  // namespace

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) noexcept {
  if (!dc || !size || count < 0 || (!text && count)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  dc_layout l(dc, text_of(text, count));
  *size = l.extent();
  // An empty text still has the font's height.
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  size->cy = tm.tmHeight;
  return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) noexcept {
  if (!dc || !tm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  dc_layout l(dc, u"");
  const font_description_holder description = describe(l.lf, l.ctx);
  const font_metrics_holder metrics(pango_context_get_metrics(l.ctx, description.get(), nullptr));
  PangoFontMetrics* m = metrics.get();
  const double em = pango_font_description_get_size(description.get()) / S;
  *tm = TEXTMETRICW{};
  tm->tmAscent = LONG(std::ceil(pango_font_metrics_get_ascent(m) / S));
  tm->tmDescent = LONG(std::ceil(pango_font_metrics_get_descent(m) / S));
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - LONG(std::lround(em)));
  tm->tmAveCharWidth = LONG(std::lround(pango_font_metrics_get_approximate_char_width(m) / S));
  SIZE widest{};
  {
    dc_layout w(dc, u"W");
    widest = w.extent();
  }
  tm->tmMaxCharWidth = std::max(widest.cx, tm->tmAveCharWidth);
  tm->tmWeight = l.lf.lfWeight <= 0 ? FW_NORMAL : l.lf.lfWeight;
  tm->tmItalic = l.lf.lfItalic;
  tm->tmUnderlined = l.lf.lfUnderline;
  tm->tmStruckOut = l.lf.lfStrikeOut;
  tm->tmPitchAndFamily =
      TMPF_VECTOR | TMPF_TRUETYPE | FF_SWISS | TMPF_FIXED_PITCH;  // the bit means "variable"
  return TRUE;
}

int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) noexcept {
  if (!dc || !rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  dc_layout l(dc, text_of(text, count), format);
  const int width = rect->right - rect->left, height = rect->bottom - rect->top;
  const bool single = format & DT_SINGLELINE;
  const bool ellipsis = format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS);
  if (format & DT_WORDBREAK && !single) {
    pango_layout_set_width(l.layout, std::max(0, width) * PANGO_SCALE);
    pango_layout_set_wrap(l.layout, (format & DT_EDITCONTROL) ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_WORD);
  }
  if (format & DT_CALCRECT) {
    // Measured without the ellipsis: the rectangle that holds the whole text.
    PangoRectangle ink, logical;
    pango_layout_get_extents(l.layout, &ink, &logical);
    LONG w = LONG(std::lround(logical.width / S));
    if (format & DT_WORDBREAK && !single) {
      // Wrapped lines may be narrower than the box, a long word may be wider.
      int widest = 0;
      for (GSList* line = pango_layout_get_lines_readonly(l.layout); line; line = line->next) {
        PangoRectangle r;
        pango_layout_line_get_extents(static_cast<PangoLayoutLine*>(line->data), nullptr, &r);
        widest = std::max(widest, r.width);
      }
      w = LONG(std::lround(widest / S));
    }
    const SIZE e = l.extent();
    rect->right = rect->left + w;
    rect->bottom = rect->top + e.cy;
    return e.cy;
  }
  if (ellipsis) {
    pango_layout_set_width(l.layout, std::max(0, width) * PANGO_SCALE);
    pango_layout_set_ellipsize(l.layout,
                               format & DT_PATH_ELLIPSIS ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
    if (format & DT_WORDBREAK && !single)
      pango_layout_set_height(l.layout, std::max(0, height) * PANGO_SCALE);
  }
  pango_layout_set_alignment(l.layout, format & DT_CENTER  ? PANGO_ALIGN_CENTER
                                       : format & DT_RIGHT ? PANGO_ALIGN_RIGHT
                                                           : PANGO_ALIGN_LEFT);
  const SIZE e = l.extent();
  // Alignment inside the rectangle when pango has no width to align in.
  double x = rect->left;
  if (pango_layout_get_width(l.layout) < 0) {
    if (format & DT_CENTER) x += (width - e.cx) / 2.0;
    if (format & DT_RIGHT) x += width - e.cx;
  }
  double y = rect->top;
  if (single && (format & DT_VCENTER)) y += (height - e.cy) / 2.0;
  if (single && (format & DT_BOTTOM)) y += height - e.cy;
  if (!dc->cr) return e.cy;
  cairo_t* cr = dc->cr;
  cairo_save(cr);
  if (!(format & DT_NOCLIP)) {
    cairo_rectangle(cr, rect->left, rect->top, width, height);
    cairo_clip(cr);
  }
  if (dc->bk_mode == OPAQUE) {
    set_source(cr, dc->bk_color);
    PangoRectangle r;
    pango_layout_get_extents(l.layout, nullptr, &r);
    cairo_rectangle(cr, x + r.x / S, y, r.width / S, e.cy);
    cairo_fill(cr);
  }
  set_source(cr, dc->text_color);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, l.layout);
  cairo_restore(cr);
  if (single && (format & (DT_VCENTER | DT_BOTTOM))) return int(std::lround(y - rect->top)) + e.cy;
  return e.cy;
}

namespace {

// Gives each cluster of a one-line, left-to-right layout of `text` the advance of its units in
// `dx` (the difference goes to its last glyph); false, changing nothing, for other layouts. A
// cluster whose units advance nothing (a base whose marks are clusters of their own, maybe in
// another run) keeps its natural advance, which the next cluster gives back: marks are placed
// against the base's natural advance.
bool set_advances(PangoLayout* layout, std::u16string_view text, const INT* dx) {
  if (pango_layout_get_line_count(layout) != 1) return false;
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  for (GSList* r = line->runs; r; r = r->next)
    if (static_cast<PangoGlyphItem*>(r->data)->item->analysis.level % 2) return false;
  // The unit at each byte of the layout's UTF-8 text, and the advances up to each unit.
  const std::string_view utf8 = pango_layout_get_text(layout);
  std::vector<size_t> unit_at(utf8.size() + 1, text.size());
  std::vector<long> before(text.size() + 1, 0);
  for (size_t unit = 0, byte = 0; unit < text.size(); ++unit) {
    before[unit + 1] = before[unit] + dx[unit];
    const char16_t c = text[unit];
    if (c >= 0xDC00 && c <= 0xDFFF && unit > 0 && text[unit - 1] >= 0xD800 && text[unit - 1] <= 0xDBFF)
      continue;
    const bool pair = c >= 0xD800 && c <= 0xDBFF && unit + 1 < text.size() && text[unit + 1] >= 0xDC00 &&
                      text[unit + 1] <= 0xDFFF;
    const size_t length = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    for (size_t k = 0; k < length && byte < utf8.size(); ++k) unit_at[byte++] = unit;
  }
  long pen = 0;  // in pango units, from the line's start
  for (GSList* r = line->runs; r; r = r->next) {
    auto* run = static_cast<PangoGlyphItem*>(r->data);
    PangoGlyphString* glyphs = run->glyphs;
    for (int g = 0; g < glyphs->num_glyphs;) {
      int next = g + 1;
      while (next < glyphs->num_glyphs && glyphs->log_clusters[next] == glyphs->log_clusters[g]) ++next;
      const size_t from = size_t(run->item->offset + glyphs->log_clusters[g]);
      const size_t to = size_t(run->item->offset) +
                        size_t(next < glyphs->num_glyphs ? glyphs->log_clusters[next] : run->item->length);
      const long start = before[unit_at[std::min(from, utf8.size())]];
      const long end = before[unit_at[std::min(to, utf8.size())]];
      for (int k = g; k < next; ++k) pen += glyphs->glyphs[k].geometry.width;
      if (end != start) {
        glyphs->glyphs[next - 1].geometry.width += int(end * PANGO_SCALE - pen);
        pen = end * PANGO_SCALE;
      }
      g = next;
    }
  }
  return true;
}

// The values made last for keys, the most recently used first; at most `capacity` of them.
template <class Value, size_t capacity>
class recent_values {
 public:
  template <class Make>
  const Value& get(const std::string& key, Make&& make) {
    if (auto found = index_.find(key); found != index_.end()) {
      order_.splice(order_.begin(), order_, found->second);
      return found->second->second;
    }
    order_.emplace_front(key, make());
    index_.emplace(key, order_.begin());
    if (order_.size() > capacity) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    return order_.front().second;
  }
  void clear() {
    index_.clear();
    order_.clear();
  }

 private:
  std::list<std::pair<std::string, Value>> order_;
  std::unordered_map<std::string, typename std::list<std::pair<std::string, Value>>::iterator> index_;
};

// A run of ExtTextOutW shaped for drawing: one layout with the advances given, or (where those
// cannot be given to it) a layout for each character at its pen position.
struct shaped_run {
  SIZE extent{};
  g_object_holder<PangoLayout> whole;
  std::vector<std::pair<double, g_object_holder<PangoLayout>>> pieces;
};

// A character with its marks shaped alone, in pango units: the glyphs of one font, and the
// extent of its line.
struct shaped_cell {
  g_object_holder<PangoFont> font;        // null: the cell may shape with its neighbours
  cairo_scaled_font_t* scaled = nullptr;  // the font's, which cairo draws its glyphs in
  std::vector<PangoGlyphInfo> glyphs;
  int ascent = 0, descent = 0;
  int natural = 0;     // the advance of its glyphs
  bool boxed = false;  // it has glyphs the font lacks, which pango draws as boxes
  bool blank = false;  // its glyphs have no ink (a space): cairo has nothing to draw
};

// The first unit of the cell that follows units [0, i) of text laid out with advances `dx`: a
// character with the units after it that advance nothing (its marks), or a surrogate pair.
size_t cell_end(std::u16string_view text, const INT* dx, size_t i) {
  size_t end = i + 1;
  while (end < text.size() && (dx[end - 1] == 0 || (text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF)))
    ++end;
  return end;
}

// The runs and cells this thread drew last, by font, text and advances: shaping is most of drawing
// a run, and a terminal or list redraws the same runs and characters over and over. Layouts
// belong to the thread's font map, so they are the thread's and go when a new map replaces it.
class shaped_text {
 public:
  // Takes the DC's font for the runs and cells asked for until the next call; the cells it
  // answers stay until then.
  void use_font(HDC dc) {
    const unsigned generation = font_map_generation();
    if (!context_ || generation != generation_) {
      runs_.clear();
      fonts_.clear();
      images_.clear();
      context_.reset(create_context());
      generation_ = generation;
    }
    const LOGFONTW lf = dc_logfont(dc);
    font_.assign(reinterpret_cast<const char*>(&lf), sizeof lf);
    if (fonts_.size() >= most_fonts && !fonts_.contains(font_)) fonts_.clear();
    cells_ = &fonts_[font_];
    if (cells_->by_text.size() >= most_cells) *cells_ = {};
  }
  const shaped_run& run(HDC dc, std::u16string_view text, const INT* dx) {
    key_of(text);
    key_.push_back(dx ? 'a' : 'n');
    if (dx) key_.append(reinterpret_cast<const char*>(dx), text.size() * sizeof(INT));
    return runs_.get(key_, [&] { return shape_run(dc, text, dx); });
  }
  // The cells' pixels in the looks they were drawn in, of every font.
  cell_images& images() { return images_; }
  // A new number for each run copied from kept pixels.
  unsigned next_run() { return ++run_; }
  const shaped_cell& cell(HDC dc, std::u16string_view text) {
    if (text.size() == 1) {
      auto& page = cells_->pages[text[0] >> 8];
      if (!page) page = std::make_unique<cell_page>();
      const shaped_cell*& slot = (*page)[text[0] & 0xFF];
      if (!slot) slot = &cell_of(dc, text);
      return *slot;
    }
    return cell_of(dc, text);
  }

 private:
  const shaped_cell& cell_of(HDC dc, std::u16string_view text) {
    cell_key_.assign(text);
    if (auto found = cells_->by_text.find(cell_key_); found != cells_->by_text.end()) return found->second;
    return cells_->by_text.emplace(cell_key_, shape_cell(dc, text)).first->second;
  }

  void key_of(std::u16string_view text) {
    key_.assign(font_);
    key_.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
  }

  shaped_run shape_run(HDC dc, std::u16string_view text, const INT* dx) {
    dc_layout l(dc, text, DT_NOPREFIX, context_.get());
    shaped_run run;
    run.extent = l.extent();
    if (!dx || set_advances(l.layout, text, dx)) {
      run.whole.reset(static_cast<PangoLayout*>(g_object_ref(l.layout)));
      return run;
    }
    // Each unit at its given advance: drawn character by character. Units that advance nothing
    // are drawn with those after them, as one (a character with its combining marks), as are the
    // halves of a surrogate pair.
    double pen = 0;
    for (size_t i = 0; i < text.size();) {
      const size_t end = cell_end(text, dx, i);
      dc_layout one(dc, text.substr(i, end - i), DT_NOPREFIX, context_.get());
      run.pieces.emplace_back(pen, static_cast<PangoLayout*>(g_object_ref(one.layout)));
      for (size_t k = i; k < end; ++k) pen += dx[k];
      i = end;
    }
    return run;
  }

  // A cell stands alone when it is one left-to-right run in the font asked for (the pinned
  // fonts do not shape such characters with their neighbours) and starts with no character that
  // joins the one before nor a control character.
  shaped_cell shape_cell(HDC dc, std::u16string_view text) {
    shaped_cell cell;
    const gunichar first = text.size() > 1 && text[0] >= 0xD800 && text[0] <= 0xDBFF
                               ? 0x10000 + ((gunichar(text[0]) - 0xD800) << 10) + (gunichar(text[1]) - 0xDC00)
                               : gunichar(text[0]);
    if (g_unichar_ismark(first) || g_unichar_iszerowidth(first) || (first >= 0x1F3FB && first <= 0x1F3FF))
      return cell;
    for (const char16_t unit : text)
      if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0)) return cell;  // tabs and line ends lay out apart
    dc_layout l(dc, text, DT_NOPREFIX, context_.get());
    if (l.lf.lfUnderline || l.lf.lfStrikeOut || pango_layout_get_line_count(l.layout) != 1) return cell;
    PangoLayoutLine* line = pango_layout_get_line_readonly(l.layout, 0);
    if (!line->runs || line->runs->next) return cell;
    const auto* run = static_cast<const PangoGlyphItem*>(line->runs->data);
    if (run->item->analysis.level % 2) return cell;
    const font_description_holder asked(describe(l.lf, context_.get()));
    const font_description_holder used(pango_font_describe(run->item->analysis.font));
    if (g_strcmp0(pango_font_description_get_family(asked.get()),
                  pango_font_description_get_family(used.get())))
      return cell;
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    cell.ascent = -logical.y;
    cell.descent = logical.height + logical.y;
    cell.glyphs.assign(run->glyphs->glyphs, run->glyphs->glyphs + run->glyphs->num_glyphs);
    // A mark the font leaves where the pen stands after its letter (one after a mark the letter
    // composed with) or gives an advance of its own (U+0332, the overlays U+0337 and U+0338) is
    // drawn from the letter's origin, in its cell.
    int pen = 0;
    for (size_t i = 0; i < cell.glyphs.size(); ++i) {
      PangoGlyphGeometry& g = cell.glyphs[i].geometry;
      if (run->glyphs->log_clusters[i] > 0 && (g.width != 0 || (g.x_offset == 0 && g.y_offset == 0))) {
        g.x_offset = -pen;
        g.width = 0;
      }
      pen += g.width;
    }
    for (const PangoGlyphInfo& glyph : cell.glyphs) {
      cell.natural += glyph.geometry.width;
      cell.boxed |= glyph.glyph != PANGO_GLYPH_EMPTY && (glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG);
    }
    cell.font.reset(static_cast<PangoFont*>(g_object_ref(run->item->analysis.font)));
    cell.scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(cell.font.get()));
    if (cell.scaled && cairo_scaled_font_status(cell.scaled) != CAIRO_STATUS_SUCCESS) cell.scaled = nullptr;
    cell.boxed |= !cell.scaled;
    cell.blank = !cell.boxed;
    for (const PangoGlyphInfo& glyph : cell.glyphs) {
      if (!cell.blank || glyph.glyph == PANGO_GLYPH_EMPTY) continue;
      const cairo_glyph_t alone{glyph.glyph, 0, 0};
      cairo_text_extents_t ink;
      cairo_scaled_font_glyph_extents(cell.scaled, &alone, 1, &ink);
      cell.blank &= ink.width == 0 && ink.height == 0;
    }
    return cell;
  }

  g_object_holder<PangoContext> context_;
  unsigned generation_ = 0;
  std::string font_, key_;
  std::u16string cell_key_;
  recent_values<shaped_run, 1024> runs_;
  // The kept pixels stay few enough to stay in the processor's caches: copied from memory further
  // out, a cell costs about what drawing it again does.
  static constexpr size_t most_image_bytes = 2 << 20;
  cell_images images_{most_image_bytes};
  // The cells of each font, looked up by text alone: a run asks for every character it has. A
  // cell of one unit is found again through a table by that unit.
  static constexpr size_t most_fonts = 64, most_cells = 4096;
  unsigned run_ = 0;
  using cell_page = std::array<const shaped_cell*, 256>;
  struct font_cells {
    std::unordered_map<std::u16string, shaped_cell> by_text;
    std::array<std::unique_ptr<cell_page>, 256> pages;
  };
  std::unordered_map<std::string, font_cells> fonts_;
  font_cells* cells_ = nullptr;
};

// The cells of a run when every one stands alone, each with its pen position from the run's start.
struct placed_cells {
  std::vector<std::pair<const shaped_cell*, long>> cells;
  long end = 0;  // the pen after the last cell
  int ascent = 0, descent = 0;
  std::vector<cell_pixels> pixels;  // each cell's, when the run is copied from them
};

// Finds the cells of text laid out with advances `dx`; false when one does not stand alone.
bool place_cells(HDC dc, shaped_text& shaped, std::u16string_view text, const INT* dx, placed_cells& placed) {
  placed.cells.clear();
  placed.ascent = placed.descent = 0;
  long pen = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t end = cell_end(text, dx, i);
    const shaped_cell& cell = shaped.cell(dc, text.substr(i, end - i));
    if (!cell.font) return false;
    placed.cells.emplace_back(&cell, pen);
    placed.ascent = std::max(placed.ascent, cell.ascent);
    placed.descent = std::max(placed.descent, cell.descent);
    for (size_t k = i; k < end; ++k) pen += dx[k];
    i = end;
  }
  placed.end = pen;
  return true;
}

// Draws placed cells from their glyphs with the run's top-left corner at (x, y), as the run's
// layout would draw them: on the run's baseline, each cell at its advance. The glyphs of
// consecutive cells in one font are drawn together, placed as pango places them from the current
// point, but for those of blank cells on pixels; each cell's last glyph advances to the next cell,
// unless the cell advances nothing (it keeps its own advance).
void draw_cells(HDC dc, const placed_cells& placed, double x, double y, bool filled) {
  const auto& cells = placed.cells;
  cairo_t* cr = dc->cr;
  if (dc->bk_mode == OPAQUE && !filled) {
    long natural = 0;
    for (const auto& [cell, at] : cells) natural += cell->natural;
    set_source(cr, dc->bk_color);
    cairo_rectangle(cr, x, y, std::lround(natural / S), std::lround((placed.ascent + placed.descent) / S));
    cairo_fill(cr);
  }
  set_source(cr, dc->text_color);
  // Glyphs without ink change no pixel; a document (a printed page) keeps them for its text.
  const cairo_surface_type_t target = cairo_surface_get_type(cairo_get_target(cr));
  const bool pixels = target == CAIRO_SURFACE_TYPE_IMAGE || target == CAIRO_SURFACE_TYPE_XLIB ||
                      target == CAIRO_SURFACE_TYPE_XCB;
  thread_local std::vector<PangoGlyphInfo> boxed;
  thread_local std::vector<cairo_glyph_t> glyphs;
  for (size_t from = 0; from < cells.size();) {
    PangoFont* font = cells[from].first->font.get();
    size_t to = from;
    bool has_boxes = false;
    for (; to < cells.size() && cells[to].first->font.get() == font; ++to)
      has_boxes |= cells[to].first->boxed;
    double base_x = 0, base_y = 0;
    cairo_move_to(cr, x + double(cells[from].second), y + placed.ascent / S);
    cairo_get_current_point(cr, &base_x, &base_y);  // rounded as cairo keeps it
    // The advance the last glyph of cell k gets beyond its own.
    auto extra = [&](size_t k) {
      const shaped_cell& cell = *cells[k].first;
      const long next = k + 1 < cells.size() ? cells[k + 1].second : placed.end;
      if (next == cells[k].second || cell.glyphs.empty()) return 0;
      return int((next - cells[k].second) * PANGO_SCALE - cell.natural);
    };
    if (has_boxes) {
      // Pango's renderer draws the boxes.
      boxed.clear();
      for (size_t k = from; k < to; ++k) {
        boxed.insert(boxed.end(), cells[k].first->glyphs.begin(), cells[k].first->glyphs.end());
        if (!cells[k].first->glyphs.empty()) boxed.back().geometry.width += extra(k);
      }
      PangoGlyphString string{};
      string.num_glyphs = int(boxed.size());
      string.glyphs = boxed.data();
      pango_cairo_show_glyph_string(cr, font, &string);
    } else {
      glyphs.clear();
      int position = 0;  // in pango units from the current point
      for (size_t k = from; k < to; ++k) {
        const bool blank = pixels && cells[k].first->blank;
        for (const PangoGlyphInfo& glyph : cells[k].first->glyphs) {
          if (!blank && glyph.glyph != PANGO_GLYPH_EMPTY) {
            const PangoGlyphGeometry& g = glyph.geometry;
            glyphs.push_back({glyph.glyph, base_x + double(position + g.x_offset) / S,
                              g.y_offset == 0 ? base_y : base_y + double(g.y_offset) / S});
          }
          position += glyph.geometry.width;
        }
        position += extra(k);
      }
      cairo_set_scaled_font(cr, cells[from].first->scaled);
      cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    }
    from = to;
  }
}

// Draws a run laid out by pango with its top-left corner at the origin.
void draw_run(HDC dc, const shaped_run& run, bool filled) {
  cairo_t* cr = dc->cr;
  if (dc->bk_mode == OPAQUE && !filled) {
    set_source(cr, dc->bk_color);
    cairo_rectangle(cr, 0, 0, run.extent.cx, run.extent.cy);
    cairo_fill(cr);
  }
  set_source(cr, dc->text_color);
  if (run.whole) {
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, run.whole.get());
  } else {
    for (const auto& [pen, layout] : run.pieces) {
      cairo_move_to(cr, pen, 0);
      pango_cairo_show_layout(cr, layout.get());
    }
  }
}

// Whether the context maps whole numbers to whole numbers by whole factors and no rotation: then
// adding a point to the positions of glyphs places them exactly where a translation to that point
// would.
bool whole_transform(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return m.xy == 0 && m.yx == 0 && whole_number(m.xx) && whole_number(m.yy) && whole_number(m.x0) &&
         whole_number(m.y0);
}

// The context's state saved for a while; no path or current point is left when it comes back.
class saved_state {
 public:
  explicit saved_state(cairo_t* cr) : cr_(cr) { cairo_save(cr); }
  ~saved_state() {
    cairo_new_path(cr_);
    cairo_restore(cr_);
  }
  saved_state(const saved_state&) = delete;
  saved_state& operator=(const saved_state&) = delete;

 private:
  cairo_t* cr_;
};

// Copies `count` pixels in moves of fixed sizes, which the compiler inlines: a cell's row is a few
// dozen bytes, less than a call to memcpy costs.
void copy_pixels(std::uint32_t* to, const std::uint32_t* from, int count) {
  for (; count >= 8; count -= 8, to += 8, from += 8) std::memcpy(to, from, 32);
  if (count & 4) {
    std::memcpy(to, from, 16);
    to += 4;
    from += 4;
  }
  if (count & 2) {
    std::memcpy(to, from, 8);
    to += 2;
    from += 2;
  }
  if (count & 1) *to = *from;
}

// Draws a run that fills `rect`, clipped to it, by copying its cells' kept pixels into the target,
// when the rectangle is exactly the cells', the context draws on an image one unit to a pixel and
// its clip is whole pixels, and each cell stands alone in one glyph whose ink stays inside it;
// false, with nothing drawn, when it cannot.
bool copy_cells(HDC dc, shaped_text& shaped, placed_cells& placed, int x, int y, const RECT& rect) {
  cairo_t* cr = dc->cr;
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(target);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
  double scale_x = 0, scale_y = 0;
  cairo_surface_get_device_scale(target, &scale_x, &scale_y);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const int height = rect.bottom - rect.top;
  if (scale_x != 1 || scale_y != 1 || m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 ||
      cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || placed.cells.empty() || rect.left != x ||
      rect.right - x != placed.end || height <= 0 || height > 1024)
    return false;
  // The baseline as the glyphs drawn would have it, kept by cairo in its fixed point.
  double base_x = 0, base_y = 0;
  cairo_move_to(cr, x, y + placed.ascent / S);
  cairo_get_current_point(cr, &base_x, &base_y);
  cairo_new_path(cr);
  // The kept pixels stay while the run is drawn: no look it asked for is let go of for another.
  const unsigned run = shaped.next_run();
  std::vector<cell_pixels>& pixels = placed.pixels;
  pixels.clear();
  // Every cell is asked for, also past one without pixels: the cache notes the looks seen.
  bool kept = true;
  for (size_t k = 0; k < placed.cells.size(); ++k) {
    const shaped_cell& cell = *placed.cells[k].first;
    const long from = placed.cells[k].second,
               to = k + 1 < placed.cells.size() ? placed.cells[k + 1].second : placed.end;
    if (!cell.scaled || cell.boxed || cell.glyphs.size() != 1 || to <= from) return false;
    const PangoGlyphInfo& glyph = cell.glyphs.front();
    const bool inked = !cell.blank && glyph.glyph != PANGO_GLYPH_EMPTY;
    cell_look look{dc->text_color, dc->bk_color, int(to - from), height, format};
    if (inked) {
      look.glyph_x = glyph.geometry.x_offset / S;
      look.glyph_y = base_y - rect.top + glyph.geometry.y_offset / S;
    }
    const cell_pixels found = shaped.images().get(
        look, cell.scaled, inked ? std::optional<unsigned long>(glyph.glyph) : std::nullopt, run);
    kept = kept && found.data;
    if (kept) pixels.push_back(found);
  }
  if (!kept) return false;
  // Where the run may draw: its rectangle inside the DC's clip, in the target's pixels.
  cairo_save(cr);
  cairo_rectangle(cr, rect.left, rect.top, placed.end, height);
  cairo_clip(cr);
  cairo_rectangle_list_t* clip = whole_pixel_clip(cr);
  cairo_restore(cr);
  double offset_x = 0, offset_y = 0;
  cairo_surface_get_device_offset(target, &offset_x, &offset_y);
  const double shift_x = m.x0 + offset_x, shift_y = m.y0 + offset_y;
  if (clip == nullptr) return false;
  if (!whole_number(shift_x) || !whole_number(shift_y)) {
    cairo_rectangle_list_destroy(clip);
    return false;
  }
  cairo_surface_flush(target);
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target));
  const int stride = cairo_image_surface_get_stride(target) / 4;
  const int target_width = cairo_image_surface_get_width(target),
            target_height = cairo_image_surface_get_height(target);
  const int left = x + int(shift_x), top = rect.top + int(shift_y);
  for (int i = 0; i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& r = clip->rectangles[i];
    const int from_x = std::max(0, int(r.x + shift_x)),
              to_x = std::min(target_width, int(r.x + r.width + shift_x));
    const int from_y = std::max(0, int(r.y + shift_y)),
              to_y = std::min(target_height, int(r.y + r.height + shift_y));
    for (size_t k = 0; k < pixels.size(); ++k) {
      const cell_pixels& cell = pixels[k];
      const int cell_left = left + int(placed.cells[k].second);
      const int l = std::max(from_x, cell_left), rr = std::min(to_x, cell_left + cell.width);
      if (l >= rr) continue;
      for (int y = std::max(from_y, top); y < std::min(to_y, top + height); ++y) {
        const std::uint32_t* in = cell.data + std::ptrdiff_t(y - top) * cell.stride + (l - cell_left);
        copy_pixels(data + std::ptrdiff_t(y) * stride + l, in, rr - l);
      }
    }
  }
  cairo_rectangle_list_destroy(clip);
  cairo_surface_mark_dirty_rectangle(target, left - int(offset_x), top - int(offset_y), placed.end, height);
  return true;
}

// The thread's shaped text and placed cells, looked up once a call: a thread-local object's
// members are each found again through the thread's storage where the compiler sees the object.
struct text_state {
  shaped_text shaped;
  placed_cells placed;
};
[[gnu::noinline]] text_state& thread_text_state() {
  thread_local text_state state;
  return state;
}

// ExtTextOutW past its checks: the rectangle filled, the text at (x, y) clipped to it, each unit at
// its advance in `dx` when given.
void draw_text(HDC dc, int x, int y, UINT options, const RECT* rect, std::u16string_view text,
               const INT* dx) {
  text_state& state = thread_text_state();
  shaped_text& shaped = state.shaped;
  placed_cells& placed = state.placed;
  const bool opaque = (options & ETO_OPAQUE) && rect != nullptr;
  const bool clipped = (options & ETO_CLIPPED) && rect != nullptr;
  bool cells = false;
  if (!text.empty()) {
    shaped.use_font(dc);
    cells = dx && place_cells(dc, shaped, text, dx, placed);
  }
  cairo_t* cr = dc->cr;
  const bool untranslated = cells && whole_transform(cr);
  if (untranslated && opaque && clipped && copy_cells(dc, shaped, placed, x, y, *rect)) return;
  if (untranslated && placed.cells.front().first->scaled) {
    // Set before the state is saved, the font stays made for the context for the next runs.
    cairo_set_scaled_font(cr, placed.cells.front().first->scaled);
    cairo_get_scaled_font(cr);
  }
  const saved_state saved(cr);
  if (opaque) {
    set_source(cr, dc->bk_color);
    cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_fill(cr);
  }
  if (text.empty()) return;
  if (clipped) {
    cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_clip(cr);
  }
  // Clipped to the rectangle just filled with the background colour, the text's own background
  // adds nothing.
  const bool filled = clipped && opaque;
  if (untranslated) {
    draw_cells(dc, placed, x, y, filled);  // a translation would drop cairo's font
    return;
  }
  cairo_translate(cr, x, y);
  if (cells)
    draw_cells(dc, placed, 0, 0, filled);
  else
    draw_run(dc, shaped.run(dc, text, dx), filled);
}

}  // namespace

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx) noexcept {
  if (dc == nullptr || dc->cr == nullptr || (text == nullptr && count != 0)) return FALSE;
  if (count == 0 && !((options & ETO_OPAQUE) && rect != nullptr)) return TRUE;
  try {
    draw_text(dc, x, y, options, rect, text_of(text, int(count)), dx);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}
