// Texts of the update check: looked up in the catalog by their English source and formatted; the
// English text stands when the catalog has no translation or the translation does not format.
#pragma once

#include <string>
#include <string_view>

#include "vorn/core/text/format.hpp"
#include "vorn/core/text/language_pack.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vintrop::update::detail {

template <class... Args>
std::u16string catalog_format(const vorn::string_catalog* catalog, std::u16string_view english,
                              const Args&... args) {
  if (catalog != nullptr) {
    try {
      const ts_printf::compiled_format translated(vorn::lookup_source_text(*catalog, english).text);
      return ts_printf::format(translated, args...);
    } catch (const vorn::no_string_exception&) {
    } catch (const ts_printf::bad_extended_format_string&) {
    }
  }
  return ts_printf::format(ts_printf::compiled_format(english), args...);
}

}  // namespace vintrop::update::detail
