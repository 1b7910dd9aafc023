/*
 * Draws icons through the host's vector site, first swapping the hash of any registered animation
 * frame for the frame shown now. Callers keep asking for the same hash, while show_frame decides
 * what it looks like.
 */
#include "valdrin/pane/vector_icons.hpp"

#include <algorithm>

#include "valdrin/module.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/sites/vector/vector_site.hpp"

namespace valdrin {

void vector_icons::show_frame(std::span<const std::uint32_t> frames, std::uint32_t shown) noexcept {
  frames_ = frames;
  shown_ = shown;
  // Goes up on each call, even for an unchanged frame, so that images drawn under an older
  // generation can be told apart.
  ++generation_;
}

bool vector_icons::render_icon(ID2D1RenderTarget* target, std::uint32_t hash, std::uint32_t pixel_size,
                               int mode, ID2D1Bitmap** bitmap) {
  if (!bitmap) return false;
  *bitmap = nullptr;
  vorn::IActivator* activator = host_activator();
  if (!activator || !target) return false;
  tess::com_ptr<vorn::IVectorSite2> site;
  activator->QueryInterface(vorn::IVectorSite2::iid, reinterpret_cast<void**>(site.put()));
  if (!site) return false;
  // A shown value of 0 turns the swap off; hashes outside the frames are drawn as they are.
  if (shown_ != 0 && std::find(frames_.begin(), frames_.end(), hash) != frames_.end()) hash = shown_;
  auto made = site->create_d2d_bitmap(target, hash, int(pixel_size), int(pixel_size), vorn::icon_style(mode));
  if (!made) return false;
  *bitmap = made.detach();
  return true;
}

}  // namespace valdrin
