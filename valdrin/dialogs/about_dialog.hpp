// The About dialog (resource 108): the product logo (PNG resource 104) and a rich text with the
// product name, the program's version and a link to the maker's site, drawn into the rectangles
// of three hidden controls. A click on the link opens the site.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/base/types.hpp"

namespace valdrin {

inline constexpr int about_dialog_id = 108;
inline constexpr int about_logo_id = 104;

// The four parts of a product version: HIWORD/LOWORD of the most and least significant DWORDs.
using product_version = std::array<std::uint16_t, 4>;
// The process's main program's product version (VERSIONINFO 1), zeros without one.
product_version program_product_version() noexcept;

// "About <name>" from the module's texts.
std::u16string about_caption();
// The markup of the dialog's text: the name (shown literally), the version as A.BB.CC.DDDD and
// the link to `site`.
std::u16string about_text(std::u16string_view product_name, const product_version& version,
                          std::u16string_view site);

// Runs the dialog owned by `owner`.
void run_about_dialog(HWND owner);

}  // namespace valdrin
