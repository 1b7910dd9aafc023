// An interface of the site provider (the main window), or null when there is no provider or it
// does not answer the interface.
#pragma once

#include "vintrop/sites/general/show_message_box.hpp"
#include "vorn/core/base/com/com_ptr.hpp"

namespace vorn::settings::detail {

template <class I>
vorn::com::details::com_ptr<I> provider_part() {
  IUnknown* provider = vintrop::sites::site_provider;
  void* out = nullptr;
  if (provider == nullptr || FAILED(provider->QueryInterface(I::iid, &out)) || out == nullptr) return {};
  vorn::com::details::com_ptr<I> p(static_cast<I*>(out));
  static_cast<I*>(out)->Release();
  return p;
}

}  // namespace vorn::settings::detail
