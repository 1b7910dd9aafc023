/*
 * Nests child components in a parent's record, passing each child's already read object header on
 * through the reader context.
 */
#include "vorn/core/settings/nsm/component_io.hpp"

namespace vorn::nsm::details {

void write_component_member(writer_context& ctx, std::string_view name, std::uint32_t tag,
                            const com_ptr<IComponent>& component) {
  if (!component) {
    ctx->write_null(name, tag);
    return;
  }
  ctx->set_type_id(component->get_id());
  component->save(ctx, name, tag);
}

void read_component_value(reader_context& ctx, const member_header& h, com_ptr<IComponent>& slot) {
  if (!(h.kind & kind_present)) {
    slot.reset();
    return;
  }
  const object_header header = ctx->begin_object();
  // A filled slot keeps its component whatever type was stored.
  if (!slot) slot = create_component(header.type);
  if (slot) {
    ctx.set_pending(header);
    // Clears the header even when load throws or does not take it, so a later object cannot pick
    // it up by mistake.
    struct clear_pending {
      reader_context& ctx;
      ~clear_pending() { ctx.clear_pending(); }
    } guard{ctx};
    slot->load(ctx);
  }
  ctx->end_object();
}

}  // namespace vorn::nsm::details
