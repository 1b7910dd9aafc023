// Members that hold a child component: written as the component's own record under its type
// id, or null when the slot is empty; read into the held component, or into one made from the
// stored type id, while a null value empties the slot.
#pragma once

#include "vorn/core/settings/component.hpp"

namespace vorn::nsm::details {

void write_component_member(writer_context& ctx, std::string_view name, std::uint32_t tag,
                            const com_ptr<IComponent>& component);

void read_component_value(reader_context& ctx, const member_header& h, com_ptr<IComponent>& slot);

}  // namespace vorn::nsm::details
