// Font families for text layout: the private font configuration of the GDI layer, and how a
// requested family name resolves through a font collection.
#pragma once

#include <string>
#include <string_view>

#include "platform/gdi/font_config.hpp"

class IDWriteFontCollection;

namespace tess::gfx::detail {

using gdi::acquire_font_map;
using gdi::create_context;
using gdi::font_map_generation;

// The family name used for `requested` through `collection` (null: the system collection):
// a private family only through a collection that holds it, the system names as the GDI text
// resolves them.
std::string resolve_family(std::u16string_view requested, const IDWriteFontCollection* collection);

}  // namespace tess::gfx::detail
