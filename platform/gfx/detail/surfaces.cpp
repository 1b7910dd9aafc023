/*
 * Creates ARGB32 image surfaces, blank or as a copy of another image surface; the caller owns what
 * is returned and must destroy it.
 */
#include "platform/gfx/detail/surfaces.hpp"

#include "platform/gdi/c_holders.hpp"

namespace tess::gfx::detail {

cairo_surface_t* new_argb_surface(int width, int height) {
  if (width < 0 || height < 0 || width > 32767 || height > 32767) return nullptr;
  gdi::surface_holder s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  // On failure cairo returns an error surface instead of null, so the status has to be checked.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return s.release();
}

cairo_surface_t* copy_to_argb(cairo_surface_t* source) {
  if (!source || cairo_surface_get_type(source) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
  cairo_surface_t* s =
      new_argb_surface(cairo_image_surface_get_width(source), cairo_image_surface_get_height(source));
  if (!s) return nullptr;
  const gdi::cairo_holder cr(cairo_create(s));
  cairo_set_source_surface(cr.get(), source, 0, 0);
  // Replaces the target pixels, alpha included, instead of blending onto them.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  return s;
}

}  // namespace tess::gfx::detail
