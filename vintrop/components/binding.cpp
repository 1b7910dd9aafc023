#include "vintrop/components/binding.hpp"

#include "quarn/error.hpp"
#include "vorn/core/text/localization.hpp"

namespace vintrop {

using vorn::com::details::com_ptr;

void bind_component(component_registry& registry, const class_desc& desc, const binding_site& site,
                    bound_components& bound) {
  com_ptr<IUnknown> object;
  const HRESULT created =
      registry.create_instance(site.activator, desc.clsid, IID_IUnknown, object.put_void());
  if (created == E_ABORT) throw abort_init();
  if (FAILED(created) || !object) return;
  auto module = object.query<IExtensionModuleEx2>();
  if (!module) return;
  const auto strings = vorn::find_module_strings(desc.owner->file_name);
  HRESULT result;
  try {
    result = module->initialise(site.site, site.catalog, strings, site.record);
  } catch (const quarn::details::hresult_error& e) {
    // An extension's own copy of quarn throws a type of the same name: caught here by type, its
    // HRESULT counts as the result.
    result = e.hresult();
  }
  if (result == S_OK) {
    bound.modules.push_back(module);
    if (auto provider = object.query<ICommandProviderEx>()) bound.providers.push_back(std::move(provider));
    return;
  }
  if (result == E_ABORT) throw abort_init();
  if (result == HRESULT_FROM_WIN32(ERROR_NOT_READY)) throw quit_app();
}

void bind_startup_components(component_registry& registry, const binding_site& site,
                             bound_components& bound) {
  for (const class_desc* desc : registry.sort_startup_classes()) bind_component(registry, *desc, site, bound);
}

void shutdown_components(bound_components& bound) noexcept {
  for (auto it = bound.modules.rbegin(); it != bound.modules.rend(); ++it) (*it)->shutdown();
  bound.providers.clear();
  for (auto& module : bound.modules) module.reset();
  bound.modules.clear();
}

}  // namespace vintrop
