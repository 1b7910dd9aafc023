// Client titles are markup from outside: laid out as markup, or as plain text when the parser
// refuses them.
#pragma once

#include <string_view>

#include "vorn/ui/text/rich_text_layout.hpp"

namespace vorn::docframe::impl {

// Builds `layout` afresh from `title` in a box; false (and an empty layout) when even the plain
// text could not be laid out.
bool build_title_layout(vorn::d2d::rich_text_layout& layout, IDWriteFactory* factory,
                        std::u16string_view title, IDWriteTextFormat* format, float box_width,
                        float box_height);

}  // namespace vorn::docframe::impl
