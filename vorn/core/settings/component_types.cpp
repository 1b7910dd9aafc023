/*
 * Keeps the factories of component types by GUID and creates components from them. Registration
 * stores a factory in the table, then publishes it in the process service registry, where one
 * handler confirms known types and another per type creates the component. Creation tries the
 * registry, then the table, then the activator, and hands out a component only if its get_id
 * matches the type asked for. One shared mutex guards the table, and it is released before
 * factories, the activator or the registry are called.
 */
#include "vorn/core/settings/component_types.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "vorn/core/base/error_boundary.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/settings/component.hpp"

namespace vorn::nsm::details {
namespace {

struct type_table {
  std::shared_mutex mutex;
  std::map<GUID, component_factory> factories;
  // The registry in which this module's confirmation handler is registered.
  vorn::services::IServices* answers_type_queries_in = nullptr;
  component_activator activator;
};

// Built on first use, so a registration during static initialisation finds the table ready.
type_table& types() {
  static type_table table;
  return table;
}

bool is_registered_here(const GUID& type) {
  std::shared_lock lock(types().mutex);
  return types().factories.contains(type);
}

void report_failed_creation(std::exception_ptr error) { vorn::report_to_stderr("settings component", error); }

// A component from the factory; empty when it fails or makes a component of another type.
com_ptr<IComponent> make_checked(const component_factory& factory, const GUID& type) {
  auto made =
      vorn::report_boundary([&] { return factory(); }, &report_failed_creation, com_ptr<IComponent>());
  if (made && made->get_id() != type) made = nullptr;
  return made;
}

com_ptr<IComponent> create_through_registry(vorn::services::IServices& services, const GUID& type) {
  // Must start as false: the confirming handler writes the flag only when it knows the type.
  bool known = false;
  services.query_service(component_type_known_service, const_cast<GUID*>(&type), &known);
  if (!known) return {};
  com_ptr<IComponent> made;
  vorn::report_boundary(
      [&] { services.query_service(vorn::services::service_id_of(type), const_cast<GUID*>(&type), &made); },
      &report_failed_creation);
  if (made && made->get_id() != type) made = nullptr;
  return made;
}

}  // namespace

void register_component_type(const GUID& type, component_factory factory) {
  auto* services = vorn::services::process_services;
  bool add_type_query = false;
  {
    std::unique_lock lock(types().mutex);
    // A repeated type ends here, so it gets no second handler in the registry.
    if (!types().factories.emplace(type, factory).second) return;
    if (services && types().answers_type_queries_in != services) {
      // Marked under the lock so that two threads cannot both add the query handler.
      types().answers_type_queries_in = services;
      add_type_query = true;
    }
  }
  if (!services) return;
  if (add_type_query) {
    services->register_service(
        component_type_known_service,
        [](void* request, void* out) {
          if (!request || !out || !is_registered_here(*static_cast<const GUID*>(request))) return true;
          *static_cast<bool*>(out) = true;
          return false;
        },
        false);
  }
  // The handler outlives this call, so it captures copies of the factory and the type.
  services->register_service(
      vorn::services::service_id_of(type),
      [factory, type](void*, void* out) {
        auto* slot = static_cast<com_ptr<IComponent>*>(out);
        if (!slot) return true;
        *slot = make_checked(factory, type);
        return !*slot;
      },
      false);
}

void set_component_activator(component_activator activator) {
  std::unique_lock lock(types().mutex);
  types().activator = std::move(activator);
}

com_ptr<IComponent> create_component(const GUID& type) {
  if (auto* services = vorn::services::process_services) {
    if (auto made = create_through_registry(*services, type)) return made;
  }
  // Copied under the lock and called without it: constructing a component can register its type,
  // which takes the same mutex exclusively.
  component_factory factory;
  component_activator activator;
  {
    std::shared_lock lock(types().mutex);
    auto it = types().factories.find(type);
    if (it != types().factories.end()) factory = it->second;
    activator = types().activator;
  }
  // A factory found here is final; if it fails, the activator is not asked.
  if (factory) return make_checked(factory, type);
  if (!activator) return {};
  com_ptr<IComponent> made;
  if (FAILED(activator(type, nullptr, IComponent::iid, made.put_void())) || !made) return {};
  if (made->get_id() != type) return {};
  return made;
}

}  // namespace vorn::nsm::details
