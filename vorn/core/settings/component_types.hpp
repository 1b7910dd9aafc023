// The table of settings component types: type GUID -> factory. Component types register
// themselves on their first construction (component_wrapper), also with the process service
// registry under the type's service id, so that a type registered by any module of the process
// can be created from a stored type id. Only registered settings component types are created:
// a type id read from a file can name nothing else.
#pragma once

#include <functional>

#include "platform/base/guid.hpp"
#include "platform/base/hresult.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/services/service_id.hpp"

namespace vorn::nsm::details {

struct IComponent;

using component_factory = std::function<vorn::com::details::com_ptr<IComponent>()>;

// Answered by every module that registered settings component types. Request: the type GUID
// (const GUID*); out: bool*, set to true by the module that registered the type. A type's own
// service id is asked only after this confirmation, so a crafted type id whose hash equals
// another service's id never reaches that service.
inline constexpr vorn::services::service_id component_type_known_service = 0x5E77C0DE;

// Creates a class through the component activator: (class id, outer, interface id, out).
using component_activator = std::function<HRESULT(REFCLSID, IUnknown*, REFIID, void**)>;

// Registers `factory` for `type` (the first registration of a type wins). When the process
// service registry exists, the factory is also registered there under the type's service id:
// its handler stores a new component in the out slot (a com_ptr<IComponent>*) and returns false.
void register_component_type(const GUID& type, component_factory factory);

// The activator asked for types that no module registered; empty for none (the default).
void set_component_activator(component_activator activator);

// A new component of `type`: from the module that registered the type (through the process
// service registry, or this module's own table), else from the activator; empty when nobody
// can create it.
vorn::com::details::com_ptr<IComponent> create_component(const GUID& type);

}  // namespace vorn::nsm::details
