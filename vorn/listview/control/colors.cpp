/*
 * Builds the list view's colours from one theme colour table. For each slot it sets,
 * fallback_colors lets entry_or choose between the table's list view entry and a substitute: the
 * table's general default, or a grey that in most cases depends on whether the table is dark. The
 * slots are decided one by one, so a table may fill in only some of them.
 */
#include "vorn/listview/control/listview_params.hpp"

namespace vorn::windows::new_controls::listview::impl {
namespace {
D2D1_COLOR_F grey(float v, float a = 1) { return {v, v, v, a}; }
D2D1_COLOR_F with_alpha(D2D1_COLOR_F c, float a) { return {c.r, c.g, c.b, a}; }

// A table's entry when it holds a colour: a built-in table leaves the list view group unset.
D2D1_COLOR_F entry_or(const theme::details::color_entry& e, D2D1_COLOR_F otherwise) {
  const D2D1_COLOR_F& c = e.effective;
  // A zero in all four channels counts as unset, so opaque black {0, 0, 0, 1} is kept, while fully
  // transparent black is kept only when has_custom is set.
  if (e.has_custom || c.r != 0 || c.g != 0 || c.b != 0 || c.a != 0) return c;
  return otherwise;
}
}  // namespace

listview_colors fallback_colors(const theme::details::color_table& table) {
  const auto& d = table.defaults;
  const auto& l = table.listview;
  const bool dark = table.dark;
  listview_colors c;
  c.dark = dark;
  auto* s = c.slots;
  s[cell_text] = entry_or(l.normal.stroke, d.text.effective);
  s[window_background] = entry_or(l.normal.fill, d.background.effective);
  s[alternate_background] = entry_or(l.alternate_background, dark ? grey(0.16f) : grey(0.96f));
  s[header_text] = entry_or(l.header.stroke, d.text.effective);
  s[header_background] = entry_or(l.header.fill, dark ? grey(0.20f) : grey(0.94f));
  s[grid] = entry_or(l.grid, dark ? grey(0.32f) : grey(0.84f));
  s[selected_background] = entry_or(l.selected.active.fill, d.selected.fill.effective);
  s[selected_text] = entry_or(l.selected.active.text, d.selected.text.effective);
  s[caret_frame] = entry_or(l.selected.active.stroke, dark ? grey(0.85f) : grey(0.15f));
  s[selected_background_inactive] = entry_or(l.selected.inactive.fill, dark ? grey(0.30f) : grey(0.85f));
  s[selected_text_inactive] = entry_or(l.selected.inactive.text, d.text.effective);
  s[caret_frame_inactive] = entry_or(l.selected.inactive.stroke, grey(0.5f));
  s[link_text] = entry_or(l.hyperlink, d.hyperlink.effective);
  // The selection colour at 18 percent opacity stays below the 1.0 at which the row painter lets
  // hover replace the whole background.
  s[hover_background] = entry_or(l.hover.fill, with_alpha(d.selected.fill.effective, 0.18f));
  s[hover_header_text] = entry_or(l.hover.stroke, d.hyperlink.effective);
  return c;
}

}  // namespace vorn::windows::new_controls::listview::impl
