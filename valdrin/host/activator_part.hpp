// The activator part of a stand-in host (valdrinhost, the tests): it creates nothing and hands out
// its owner's `services`.
#pragma once

#include "vintrop/components/activator.hpp"
#include "vorn/core/base/com/object.hpp"

namespace valdrinhost {

template <class Owner>
class activator_part : public vorn::com::details::intermediate<Owner, vorn::IActivator> {
 public:
  HRESULT CreateInstanceByName(const char16_t*, REFIID, void** object, IUnknown*) override {
    if (object) *object = nullptr;
    return E_NOTIMPL;
  }
  HRESULT CreateInstance(REFCLSID, REFIID, void** object, IUnknown*) override {
    if (object) *object = nullptr;
    return E_NOTIMPL;
  }
  CLSID GetClassIdByName(const char16_t*, std::size_t) override { return GUID_NULL; }
  vorn::services::IServices* GetServices() override { return this->self().services.get(); }
  std::uint32_t GetClassFlags(REFCLSID) override { return 0; }
};

}  // namespace valdrinhost
