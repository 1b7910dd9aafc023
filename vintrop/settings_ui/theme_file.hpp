// Theme files: the theme site's colour component (current colours and saved schemes) as compact
// UTF-8 JSON without a byte-order mark or a trailing line break. Export replaces the file
// atomically; import reads at most 65535 bytes and changes the colours only when the whole file
// loads.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "vintrop/sites/theme/theme_site.hpp"
#include "vorn/core/base/com/com_ptr.hpp"

namespace vorn {
class string_catalog;
}

namespace vorn::theme {

inline constexpr std::uint32_t theme_export_error_id = 0xC0428F0E;
inline constexpr std::uint32_t theme_import_error_id = 0x63BEB95C;

inline constexpr std::size_t theme_file_size_limit = 65536;  // files this large are refused

// The component's text as a theme file holds it.
std::string theme_text(IThemeSite& site);
// Writes the theme text to `path` through a temporary file; the old file stays on failure.
std::error_code export_theme_file(IThemeSite& site, const std::filesystem::path& path);

struct theme_import_result {
  enum class outcome {
    loaded,       // the colours were merged in
    open_failed,  // `error` tells why
    read_failed,  // `error` tells why
    too_large,    // theme_file_size_limit bytes or more, or not a regular file
    not_a_theme,  // the text is no colour set; nothing changed
  };
  outcome what = outcome::loaded;
  std::error_code error;
  bool ok() const noexcept { return what == outcome::loaded; }
};

// Merges the text into the site's colours (nothing changes when it is not a colour set).
bool import_theme_text(IThemeSite& site, std::string_view text);
theme_import_result import_theme_file(IThemeSite& site, const std::filesystem::path& path);

// A theme site of its own (a fresh colour component: all automatic, no schemes), for tools and
// tests that have no main window.
vorn::com::details::com_ptr<IThemeSite> make_standalone_theme_site();

// The messages the user sees for a failed export and a failed import (the catalog's texts with
// the system's text of the error and its HRESULT; built-in English when the catalog has none).
std::u16string theme_export_message(const vorn::string_catalog* catalog, std::error_code error);
std::u16string theme_import_message(const vorn::string_catalog* catalog, const theme_import_result& result);

}  // namespace vorn::theme
