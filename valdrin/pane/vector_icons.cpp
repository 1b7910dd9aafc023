#include "valdrin/pane/vector_icons.hpp"

#include "valdrin/module.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/sites/vector/vector_site.hpp"

namespace valdrin {

bool vector_icons::render_icon(ID2D1RenderTarget* target, std::uint32_t hash, std::uint32_t pixel_size,
                               int mode, ID2D1Bitmap** bitmap) {
  if (!bitmap) return false;
  *bitmap = nullptr;
  vorn::IActivator* activator = host_activator();
  if (!activator || !target) return false;
  tess::com_ptr<vorn::IVectorSite2> site;
  activator->QueryInterface(vorn::IVectorSite2::iid, reinterpret_cast<void**>(site.put()));
  if (!site) return false;
  auto made = site->create_d2d_bitmap(target, hash, int(pixel_size), int(pixel_size), vorn::icon_style(mode));
  if (!made) return false;
  *bitmap = made.detach();
  return true;
}

}  // namespace valdrin
