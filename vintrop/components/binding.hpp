// Start-up of the extension components: every start-up class is created in dependency order and
// bound through IExtensionModuleEx2; shutdown runs in reverse binding order.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vintrop/components/component_registry.hpp"
#include "vintrop/components/extension_interfaces.hpp"
#include "vorn/core/base/com/com_ptr.hpp"

namespace vintrop {

// A required class could not be created, or an initialise returned E_ABORT.
struct abort_init : std::runtime_error {
  abort_init() : std::runtime_error("component start-up aborted") {}
};
// An initialise returned HRESULT_FROM_WIN32(ERROR_NOT_READY): the program quits.
struct quit_app : std::runtime_error {
  quit_app() : std::runtime_error("component asked to quit") {}
};

// An item of the "error-reporting" option: a name suffix and a level.
struct error_reporting_option {
  std::u16string name;
  std::int32_t level = 0;
};

// Items separated by ','; "name=digits" gives a level (the character after the digits is
// skipped), an item without '=' has level 0. "a,b=5,c" gives a/0, b/5, c/0. A level past
// 2147483647 is 2147483647, the highest.
std::vector<error_reporting_option> parse_error_reporting(std::u16string_view value);

// What initialise receives besides the component itself.
struct binding_site {
  vorn::IActivator* activator = nullptr;
  ISiteUI* site = nullptr;
  const vorn::string_catalog* catalog = nullptr;
  vorn::localization_module_record* record = nullptr;
  // Before initialise, each entry of a component's IErrorReportingSource whose name ends in an
  // item's name (the first such item) is enabled with the item's level.
  std::vector<error_reporting_option> error_reporting;
};

struct bound_components {
  std::vector<vorn::com::details::com_ptr<IExtensionModuleEx2>> modules;   // in binding order
  std::vector<vorn::com::details::com_ptr<ICommandProviderEx>> providers;  // same order
};

// Creates and binds one class; throws abort_init or quit_app. A class that cannot be created
// (and is not required), lacks IExtensionModuleEx2 or declines initialise is skipped. An
// hresult_error thrown by initialise counts as its result.
void bind_component(component_registry& registry, const class_desc& desc, const binding_site& site,
                    bound_components& bound);

// Binds every start-up class in dependency order; what was bound before an abort_init or
// quit_app stays in `bound`. Throws std::invalid_argument on a dependency cycle before any
// class is created.
void bind_startup_components(component_registry& registry, const binding_site& site, bound_components& bound);

// shutdown of every bound component from the last to the first, then releases them first to last.
void shutdown_components(bound_components& bound) noexcept;

}  // namespace vintrop
