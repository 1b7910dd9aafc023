/*
 * Keeps one process-wide, atomically swapped callback that turns an icon handle into its image,
 * giving null while none is set.
 */
#include "platform/window/icon_pixels.hpp"

#include <atomic>

namespace tess::winsys {

namespace {
std::atomic<icon_pixels_reader> reader{nullptr};
}  // namespace

void set_icon_pixels_reader(icon_pixels_reader r) noexcept { reader.store(r); }

cairo_surface_t* icon_pixels(HICON icon) noexcept {
  auto r = reader.load();
  return r != nullptr && icon != nullptr ? r(icon) : nullptr;
}

}  // namespace tess::winsys
