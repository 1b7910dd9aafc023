// Vector icons inside the extension's rich texts, rendered by the shell's vector site
// (IVectorSite2 of the host); without a host the icons are not drawn.
#pragma once

#include "vorn/ui/text/rich_text_layout.hpp"

namespace valdrin {

class vector_icons final : public vorn::d2d::vector_icon_site {
 public:
  bool render_icon(ID2D1RenderTarget* target, std::uint32_t hash, std::uint32_t pixel_size, int mode,
                   ID2D1Bitmap** bitmap) override;
};

}  // namespace valdrin
