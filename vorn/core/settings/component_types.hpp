// The table of settings component types: type GUID -> factory. Component types register
// themselves on their first construction (component_wrapper), also with the process service
// registry under the type's service id. `create_component` makes components only from this
// table, so a type id read from a file can name nothing but a settings component.
#pragma once

#include <functional>

#include "platform/base/guid.hpp"
#include "vorn/core/base/com/com_ptr.hpp"

namespace vorn::nsm::details {

struct IComponent;

using component_factory = std::function<vorn::com::details::com_ptr<IComponent>()>;

// Registers `factory` for `type` (the first registration of a type wins). When the process
// service registry exists, the factory is also registered there: its handler stores a new
// component in the out slot (a com_ptr<IComponent>*) and returns false.
void register_component_type(const GUID& type, component_factory factory);

// A new component of a registered type, or an empty pointer.
vorn::com::details::com_ptr<IComponent> create_component(const GUID& type);

}  // namespace vorn::nsm::details
