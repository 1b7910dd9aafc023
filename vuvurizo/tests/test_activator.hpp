// The shell's activator as far as the module's start-up component uses it in tests: the service
// registry.
#pragma once

#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vuvurizo/module/component.hpp"

namespace vuvurizo {

class test_activator : public vorn::com::details::object<test_activator, vorn::IActivator> {
 public:
  vorn::com::details::com_ptr<vorn::com::details::value<vorn::services::ServicesImpl>> services =
      vorn::com::details::make_value<vorn::services::ServicesImpl>();
  HRESULT CreateInstanceByName(const char16_t*, REFIID, void**, IUnknown*) override { return E_NOTIMPL; }
  HRESULT CreateInstance(REFCLSID, REFIID, void**, IUnknown*) override { return E_NOTIMPL; }
  CLSID GetClassIdByName(const char16_t*, std::size_t) override { return {}; }
  vorn::services::IServices* GetServices() override { return services.get(); }
  std::uint32_t GetClassFlags(REFCLSID) override { return 0; }
};

}  // namespace vuvurizo
