// Catalog texts of the storage and Language pages by id, with the English text standing in when
// the catalog lacks the id or its translation does not format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/core/text/format.hpp"
#include "vorn/core/text/language_pack.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vorn::settings::detail {

inline std::u16string page_text(const vorn::string_catalog* catalog, std::uint32_t id,
                                std::u16string_view english) {
  if (catalog != nullptr) {
    try {
      return std::u16string(vorn::get_string(*catalog, id).text);
    } catch (const vorn::no_string_exception&) {
    }
  }
  return std::u16string(english);
}

template <class... Args>
std::u16string page_format(const vorn::string_catalog* catalog, std::uint32_t id, std::u16string_view english,
                           const Args&... args) {
  if (catalog != nullptr) {
    try {
      const ts_printf::compiled_format translated(vorn::get_string(*catalog, id).text);
      return ts_printf::format(translated, args...);
    } catch (const vorn::no_string_exception&) {
    } catch (const ts_printf::bad_extended_format_string&) {
    }
  }
  return ts_printf::format(ts_printf::compiled_format(english), args...);
}

}  // namespace vorn::settings::detail
