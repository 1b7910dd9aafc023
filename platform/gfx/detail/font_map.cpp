/*
 * A non-system collection that holds the requested name keeps it unchanged; with a system
 * collection, none, or a failed lookup, the name goes to gdi::system_family().
 */
#include "platform/gfx/detail/font_map.hpp"

#include "platform/base/utf.hpp"
#include "platform/gfx/dwrite_font_collection.hpp"

namespace tess::gfx::detail {

std::string resolve_family(std::u16string_view requested, const IDWriteFontCollection* collection) {
  if (collection && !collection->is_system()) {
    UINT32 index = 0;
    BOOL exists = FALSE;
    // The copy supplies the terminating null that a view need not have.
    const std::u16string z(requested);
    collection->FindFamilyName(z.c_str(), &index, &exists);
    if (exists) return tess::utf16_to_utf8(requested);
  }
  return gdi::system_family(requested);
}

}  // namespace tess::gfx::detail
