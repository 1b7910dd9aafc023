// The pango side of a text layout: the UTF-8 text with its index map, the attributes built from
// the layout's per-unit properties, and the geometry helpers of metrics and hit tests.
#pragma once

#include <pango/pangocairo.h>

#include <map>
#include <string>
#include <vector>

#include "platform/gdi/c_holders.hpp"
#include "platform/gfx/dwrite_font_face.hpp"
#include "platform/gfx/dwrite_text_layout.hpp"

namespace tess::gfx::detail {

struct layout_engine {
  explicit layout_engine(IDWriteTextLayout& owner) : owner(owner) {}
  layout_engine(const layout_engine&) = delete;
  layout_engine& operator=(const layout_engine&) = delete;

  IDWriteTextLayout& owner;
  gdi::g_object_holder<PangoContext> context;
  unsigned context_generation = 0;  // of the font map the context belongs to
  gdi::g_object_holder<PangoLayout> layout;
  bool valid = false;
  std::string utf8;
  std::vector<int> unit_byte;         // byte offset of each unit, plus the end
  std::vector<int> char_byte;         // byte offset of each character, plus the end
  std::vector<UINT32> char_unit;      // first unit of each character, plus the end
  double offset_x = 0, offset_y = 0;  // layout box position of pango's origin
  std::map<PangoFont*, com_ptr<IDWriteFontFace>> faces;
  // The layout's runs in drawing order, with their logical boxes and baselines (pango units):
  // gathered by the first draw after a rebuild, so that a redraw walks no iterator. The runs are
  // the layout's own and live until it is rebuilt.
  struct drawn_run {
    PangoLayoutRun* run;
    PangoRectangle logical;
    int baseline;
  };
  std::vector<drawn_run> runs;
  bool runs_known = false;

  // Rebuilds the pango layout when the owner changed.
  void ensure();
  // The runs of the current layout (after ensure()).
  const std::vector<drawn_run>& drawn_runs();
  void invalidate() { valid = false; }

  int char_of_byte(int byte) const;
  int char_of_unit(UINT32 unit) const;
  UINT32 unit_of_byte(int byte) const { return char_unit[size_t(char_of_byte(byte))]; }
  // The cluster (characters [first, last)) holding character `ch`: a grapheme, or a whole
  // inline object.
  std::pair<int, int> cluster_of(int ch) const;
  // Layout-box rectangle of characters [first, last) on one line.
  void cluster_rect(int first, int last, double& left, double& top, double& width, double& height) const;
  DWRITE_HIT_TEST_METRICS cluster_metrics(int first, int last) const;
  bool is_object_char(int ch) const;
  IDWriteFontFace* face(PangoFont* font);

 private:
  void build_text();
  void build_attributes();
  void apply_paragraph();
};

}  // namespace tess::gfx::detail
