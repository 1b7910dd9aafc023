// The renderer behind the icons of menus and toolbars: the main window's vector icon site draws
// the icon strips that the toolkit asks for.
#pragma once

#include "vintrop/sites/vector/vector_site.hpp"
#include "vorn/ui/menu/icon_strip.hpp"

namespace vintrop::shell::detail {

class menu_icon_renderer final : public vorn::ui::icon_strip_renderer {
 public:
  explicit menu_icon_renderer(vorn::IVectorSite2& icons) : icons_(icons) {}
  // The colour option (0 normal, 1 disabled on light, 3 disabled on dark) is the icon style.
  vorn::ui::icon_strip render_strip(ID2D1RenderTarget* target, const std::vector<std::uint32_t>& hashes,
                                    int icon_px, int color_option) override;

 private:
  vorn::IVectorSite2& icons_;
};

}  // namespace vintrop::shell::detail
