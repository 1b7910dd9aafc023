// The process's private font configuration for text layout: the pinned UI fonts plus the fonts
// of private collections, and how a requested family name resolves in it.
#pragma once

#include <pango/pangocairo.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.hpp"

class IDWriteFontCollection;

namespace tess::gfx::detail {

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

// The family name used for `requested` through `collection` (null: the system collection):
// a private family only through a collection that holds it, the monospace names to the UI
// monospace font, everything else to the UI font.
std::string resolve_family(std::u16string_view requested, const IDWriteFontCollection* collection);

// Adds one font file (copied into an anonymous in-memory file) to the private configuration and
// returns its family names; DWRITE_E_FILEFORMAT when it holds no font.
HRESULT add_private_font(std::span<const std::uint8_t> bytes, std::vector<std::u16string>& families);

}  // namespace tess::gfx::detail
