// Vector icons inside the extension's rich texts, rendered by the shell's vector site
// (IVectorSite2 of the host); without a host the icons are not drawn. The frames of one
// animation all render as its frame shown now, so that a new frame only needs a repaint.
#pragma once

#include <cstdint>
#include <span>

#include "vorn/ui/text/rich_text_layout.hpp"

namespace valdrin {

class vector_icons final : public vorn::d2d::vector_icon_site {
 public:
  // `frames` (kept by the caller) render as `shown` from now on.
  void show_frame(std::span<const std::uint32_t> frames, std::uint32_t shown) noexcept;

  bool render_icon(ID2D1RenderTarget* target, std::uint32_t hash, std::uint32_t pixel_size, int mode,
                   ID2D1Bitmap** bitmap) override;
  std::uint64_t generation() const override { return generation_; }

 private:
  std::span<const std::uint32_t> frames_;
  std::uint32_t shown_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace valdrin
