// Owning holders for objects of the C libraries under the drawing and text code (GLib objects,
// pango, cairo, fontconfig): unique_ptr with the library's release function as the deleter.
#pragma once

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pango.h>

#include <memory>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess::gdi {

template <auto release>
struct c_release {
  template <class T>
  void operator()(T* object) const noexcept {
    release(object);
  }
};

template <class T, auto release>
using c_holder = std::unique_ptr<T, c_release<release>>;

// Any GObject (pango contexts, layouts, font maps, fonts).
template <class T>
using g_object_holder = c_holder<T, &g_object_unref>;
// Memory GLib hands over with g_malloc (strings, arrays).
template <class T>
using g_memory_holder = c_holder<T, &g_free>;

using font_description_holder = c_holder<PangoFontDescription, &pango_font_description_free>;
using font_metrics_holder = c_holder<PangoFontMetrics, &pango_font_metrics_unref>;
using layout_iter_holder = c_holder<PangoLayoutIter, &pango_layout_iter_free>;
using attr_list_holder = c_holder<PangoAttrList, &pango_attr_list_unref>;
using tab_array_holder = c_holder<PangoTabArray, &pango_tab_array_free>;

using cairo_holder = c_holder<cairo_t, &cairo_destroy>;
using surface_holder = c_holder<cairo_surface_t, &cairo_surface_destroy>;
using pattern_holder = c_holder<cairo_pattern_t, &cairo_pattern_destroy>;
using path_holder = c_holder<cairo_path_t, &cairo_path_destroy>;
using font_options_holder = c_holder<cairo_font_options_t, &cairo_font_options_destroy>;
using scaled_font_holder = c_holder<cairo_scaled_font_t, &cairo_scaled_font_destroy>;

using fc_pattern_holder = c_holder<FcPattern, &FcPatternDestroy>;
using fc_config_holder = c_holder<FcConfig, &FcConfigDestroy>;

}  // namespace tess::gdi

TESS_API_END
