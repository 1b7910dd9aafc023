/*
 * Tells the settings library how the port list is laid out: an array "ports" of objects, each with
 * the strings "name" and "settings". The list has its own write and read functions, while the
 * entries go through a field table that serves both directions.
 */
#include "vuvurizo/sessions/ports_component.hpp"

#include "vorn/core/settings/record_fields.hpp"

namespace vuvurizo {
namespace {

using namespace vorn::nsm::details;
namespace fields = vorn::settings::details;

constexpr fields::record_table<ports_record::entry, 2> entry_fields{{
    fields::field<&ports_record::entry::name, fields::tag_string>("name"),
    fields::field<&ports_record::entry::settings, fields::tag_string>("settings"),
}};

// The count goes out with the array's start, ahead of the entries. The last parameter is ignored,
// so the whole list is written.
void write_ports(writer_context& ctx, std::string_view name, const ports_record& r, const ports_record*) {
  array_scope array(ctx, name, fields::tag_array, std::int32_t(r.ports.size()));
  for (const auto& e : r.ports) {
    object_scope obj(ctx, {}, fields::tag_object, std::int32_t(entry_fields.size()));
    fields::write_record_members(ctx, e, entry_fields, nullptr);
  }
}

void read_ports(reader_context& ctx, const member_header& h, ports_record& r) {
  expect_kind(ctx, h, kind_array);
  // Entries already held are dropped, so reading replaces the list and does not add to it.
  r.ports.clear();
  ctx->begin_array();
  for (;;) {
    const member_header e = ctx->next_member(true);
    if (is_end(e.kind)) break;
    expect_kind(ctx, e, kind_object);
    // The entry is appended empty and then filled in place.
    fields::read_record<entry_fields>(ctx, r.ports.emplace_back());
  }
  ctx->end_array();
}

constexpr fields::record_table<ports_record, 1> ports_fields{{
    {"ports", &write_ports, &read_ports},
}};

}  // namespace

void ports_record::write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
  fields::write_record(ctx, name, tag, *this, ports_fields);
}

void ports_record::read(reader_context& ctx) { fields::read_record<ports_fields>(ctx, *this); }

vorn::com::details::com_ptr<IComponent> make_ports_component() { return make_component<ports_record>(); }

}  // namespace vuvurizo
