// Small helpers of the settings pages: an interface of the process's site provider, and a
// catalog text by id with an English fallback.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vintrop/sites/general/show_message_box.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vorn::settings::detail {

// The site provider's interface I, or null when there is no provider or it lacks I.
template <class I>
vorn::com::details::com_ptr<I> query_provider() {
  IUnknown* provider = vintrop::sites::site_provider;
  void* out = nullptr;
  if (provider == nullptr || FAILED(provider->QueryInterface(I::iid, &out)) || out == nullptr) return {};
  vorn::com::details::com_ptr<I> p(static_cast<I*>(out));
  static_cast<I*>(out)->Release();
  return p;
}

// The catalog's text of `id`; `english` when there is no catalog or it has no text.
inline std::u16string catalog_id_text(const vorn::string_catalog* catalog, std::uint32_t id,
                                      std::u16string_view english) {
  if (catalog != nullptr) {
    try {
      const auto& entry = get_string(*catalog, id);
      if (!entry.text.empty()) return std::u16string(entry.text);
    } catch (...) {
    }
  }
  return std::u16string(english);
}

}  // namespace vorn::settings::detail
