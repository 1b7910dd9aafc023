#include "vorn/listview/control/listview_params.hpp"

namespace vorn::windows::new_controls::listview::impl {
namespace {
D2D1_COLOR_F grey(float v, float a = 1) { return {v, v, v, a}; }
D2D1_COLOR_F with_alpha(D2D1_COLOR_F c, float a) { return {c.r, c.g, c.b, a}; }
}  // namespace

listview_colors fallback_colors(const theme::details::color_table& table) {
  const auto& d = table.defaults;
  const bool dark = table.dark;
  listview_colors c;
  c.dark = dark;
  auto* s = c.slots;
  s[cell_text] = d.text.effective;
  s[window_background] = d.background.effective;
  s[alternate_background] = dark ? grey(0.16f) : grey(0.96f);
  s[header_text] = d.text.effective;
  s[header_background] = dark ? grey(0.20f) : grey(0.94f);
  s[grid] = dark ? grey(0.32f) : grey(0.84f);
  s[selected_background] = d.selected.fill.effective;
  s[selected_text] = d.selected.text.effective;
  s[caret_frame] = dark ? grey(0.85f) : grey(0.15f);
  s[selected_background_inactive] = dark ? grey(0.30f) : grey(0.85f);
  s[selected_text_inactive] = d.text.effective;
  s[caret_frame_inactive] = grey(0.5f);
  s[link_text] = d.hyperlink.effective;
  s[hover_background] = with_alpha(d.selected.fill.effective, 0.18f);
  s[hover_header_text] = d.hyperlink.effective;
  return c;
}

}  // namespace vorn::windows::new_controls::listview::impl
