/*
 * Forwards a strip request to the vector icon site, using icon_px for both width and height of a
 * cell, and repacks the answer into the toolkit's strip type, moving the bitmap instead of copying
 * it.
 */
#include "vintrop/shell/detail/menu_icon_renderer.hpp"

namespace vintrop::shell::detail {

vorn::ui::icon_strip menu_icon_renderer::render_strip(ID2D1RenderTarget* target,
                                                      const std::vector<std::uint32_t>& hashes, int icon_px,
                                                      int color_option) {
  std::vector<::svg::imagehash_t> keys(hashes.begin(), hashes.end());
  vorn::icon_strip strip =
      icons_.create_icon_strip(target, keys, icon_px, icon_px, vorn::icon_style(std::uint32_t(color_option)));
  return {std::move(strip.bitmap), int(strip.cell_width), int(strip.columns)};
}

}  // namespace vintrop::shell::detail
