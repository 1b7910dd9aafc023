#include "vorn/core/settings/component_types.hpp"

#include <map>
#include <shared_mutex>

#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/settings/component.hpp"

namespace vorn::nsm::details {
namespace {
std::shared_mutex types_mutex;
std::map<GUID, component_factory>& types() {
  static std::map<GUID, component_factory> table;
  return table;
}
}  // namespace

void register_component_type(const GUID& type, component_factory factory) {
  {
    std::unique_lock lock(types_mutex);
    if (!types().emplace(type, factory).second) return;
  }
  if (auto* services = vorn::services::process_services) {
    services->register_service(
        vorn::services::service_id_of(type),
        [factory](void*, void* out) {
          auto* slot = static_cast<com_ptr<IComponent>*>(out);
          if (!slot) return true;
          *slot = factory();
          return !*slot;
        },
        false);
  }
}

com_ptr<IComponent> create_component(const GUID& type) {
  component_factory factory;
  {
    std::shared_lock lock(types_mutex);
    auto it = types().find(type);
    if (it == types().end()) return {};
    factory = it->second;
  }
  try {
    return factory();
  } catch (...) {
    return {};
  }
}

}  // namespace vorn::nsm::details
