// The process's private font configuration for text layout: the pinned UI fonts plus fonts added
// at run time (private collections), then the machine's fonts for the characters the pinned ones
// lack, and the pango font map over it. The GDI text and the text layout of the drawing layer
// both lay out text in it.
#pragma once

#include <pango/pangocairo.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess::gdi {

// The family that stands in for every system and dialog font name ("MS Shell Dlg", "Segoe UI"…).
inline constexpr const char* ui_family = "DejaVu Sans";
inline constexpr const char* ui_mono_family = "DejaVu Sans Mono";

// The current font map (a new one is made whenever fonts are added). New reference.
PangoFontMap* acquire_font_map();
// Changes whenever a new font map replaces the current one; contexts of an older map do not
// see the fonts added since.
unsigned font_map_generation();
// A context of that map with fixed font options: no hinting, no rounding, so that measurements
// do not depend on the machine or the target's scale. New reference.
PangoContext* create_context();

// The pinned family used for a requested system family name: the monospace names to the UI
// monospace font, everything else to the UI font.
std::string system_family(std::u16string_view requested);

enum class font_add_result { added, not_a_font, out_of_memory };
// Adds one font file (copied into an anonymous in-memory file) to the private configuration and
// returns its family names in `families`.
font_add_result add_private_font(std::span<const std::uint8_t> bytes, std::vector<std::u16string>& families);

}  // namespace tess::gdi

TESS_API_END
