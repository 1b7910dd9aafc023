/*
 * Turns the saved command-bar layout into settings members and back, using constexpr tables that
 * pair each member name with a writer and a reader. The public write and read hand the outermost
 * table to the generic record code, which reaches the helpers here for arrays, nested objects and
 * the scale. Items and sublists can hold one another, so their helpers recurse until an entry has
 * no sublist. Throughout the writers, a non-null defaults pointer means that members at their
 * default are left out.
 */
#include "vintrop/commands/toolbars_dto.hpp"

#include "vorn/core/settings/record_fields.hpp"

namespace vorn::commands::details {

using namespace vorn::nsm::details;
namespace fields = vorn::settings::details;
using fields::field;
using fields::tag_bool;
using fields::tag_number;
using fields::tag_string;

namespace {

// The readers of optional members test this before expect_kind, because null is a valid stored
// value there and means "no value".
bool is_null(const member_header& h) { return !(h.kind & kind_present); }

// An array of records, each an object written through its table.
template <class T, std::size_t N>
void write_records(writer_context& ctx, std::string_view name, const std::vector<T>& records,
                   const fields::record_table<T, N>& table, bool omit_defaults) {
  array_scope array(ctx, name, fields::tag_array, std::int32_t(records.size()));
  for (const T& r : records) {
    // N is the size of the table, not a count of what gets written: with defaults omitted, the
    // object may hold fewer members.
    object_scope obj(ctx, {}, fields::tag_object, std::int32_t(N));
    // Each element is measured against a freshly made record of its type, not against an element
    // of the parent's defaults.
    fields::write_record_members(ctx, r, table, omit_defaults ? &fields::default_record<T>() : nullptr);
  }
}

// Clears `records` and reads the array's objects into it.
template <const auto& Table, class T>
void read_records(reader_context& ctx, const member_header& h, std::vector<T>& records) {
  expect_kind(ctx, h, kind_array);
  // Without this, reading into a filled vector would append to the old records instead of
  // replacing them.
  records.clear();
  ctx->begin_array();
  for (;;) {
    const member_header e = ctx->next_member(true);
    if (is_end(e.kind)) break;
    expect_kind(ctx, e, kind_object);
    // The record is appended first and filled in place, so members absent from the input keep
    // their initial values. If reading throws, the partly filled record stays at the end of the
    // vector.
    fields::read_record<Table>(ctx, records.emplace_back());
  }
  ctx->end_array();
}

// Declared ahead because the tables form a circle: item_fields needs these two functions, their
// bodies need sublist_fields, and that table's command helpers need item_fields again.
void write_item_sublist(writer_context&, std::string_view, const item_record&, const item_record*);
void read_item_sublist(reader_context&, const member_header&, item_record&);

constexpr fields::record_table<item_record, 3> item_fields{{
    field<&item_record::id, tag_string>("id"),
    field<&item_record::flags, tag_number>("flags"),
    {"sublist", &write_item_sublist, &read_item_sublist},
}};

void write_sublist_commands(writer_context& ctx, std::string_view name, const sublist_record& r,
                            const sublist_record* defaults) {
  // No commands and an empty command array are different states. The first becomes null, or is
  // left out when defaults are omitted; the second is still written as an array of size 0, so the
  // difference survives a round trip.
  if (!r.commands) {
    if (!defaults) ctx->write_null(name, fields::tag_value);
    return;
  }
  write_records(ctx, name, *r.commands, item_fields, defaults != nullptr);
}

void read_sublist_commands(reader_context& ctx, const member_header& h, sublist_record& r) {
  if (is_null(h)) {
    r.commands.reset();
    return;
  }
  if (!r.commands) r.commands.emplace();
  read_records<item_fields>(ctx, h, *r.commands);
}

constexpr fields::record_table<sublist_record, 2> sublist_fields{{
    field<&sublist_record::id, tag_string>("id"),
    {"commands", &write_sublist_commands, &read_sublist_commands},
}};

void write_item_sublist(writer_context& ctx, std::string_view name, const item_record& r,
                        const item_record* defaults) {
  // Only a missing sublist is left out. One that is present but wholly default still gets its
  // object, since its presence is itself information.
  if (!r.sublist) {
    if (!defaults) ctx->write_null(name, fields::tag_value);
    return;
  }
  object_scope obj(ctx, name, fields::tag_object, std::int32_t(sublist_fields.size()));
  fields::write_record_members(ctx, *r.sublist, sublist_fields,
                               defaults ? &fields::default_record<sublist_record>() : nullptr);
}

void read_item_sublist(reader_context& ctx, const member_header& h, item_record& r) {
  if (is_null(h)) {
    r.sublist.reset();
    return;
  }
  expect_kind(ctx, h, kind_object);
  // An existing sublist is reused, so members not stored keep their earlier values. Items read
  // through read_records are new and start without one.
  if (!r.sublist) r.sublist.emplace();
  fields::read_record<sublist_fields>(ctx, *r.sublist);
}

// A member holding an array of records, reached through `Get`; with `OmitEmpty` an empty array is
// left out where defaults are omitted.
template <class Record, auto Get, const auto& Table, bool OmitEmpty>
constexpr fields::record_field<Record> records_field(std::string_view name) {
  return {
      name,
      [](writer_context& ctx, std::string_view n, const Record& r, const Record* defaults) {
        const auto& records = Get(r);
        // An array left out here is not cleared on reading either, because its reader is never
        // called for it. The target should therefore start out empty.
        if (OmitEmpty && defaults && records.empty()) return;
        write_records(ctx, n, records, Table, defaults != nullptr);
      },
      [](reader_context& ctx, const member_header& h, Record& r) { read_records<Table>(ctx, h, Get(r)); }};
}

constexpr fields::record_table<list_record, 3> list_fields{{field<&list_record::id, tag_string>("id"),
                                                            records_field < list_record,
                                                            [](auto& r) -> auto& {return r.commands;
}  // namespace
, item_fields, false > ("commands"), field<&list_record::version, tag_number>("version"),
}  // namespace vorn::commands::details
}
;

constexpr fields::record_table<toolbar_record, 3> toolbar_fields{{
    field<&toolbar_record::id, tag_string>("id"),
    field<&toolbar_record::friendlyName, tag_string>("friendlyName"),
    field<&toolbar_record::cmdlistId, tag_string>("cmdlistId"),
}};

constexpr fields::record_table<band_record, 3> band_fields{{
    field<&band_record::id, tag_string>("id"),
    field<&band_record::visible, tag_bool>("visible"),
    field<&band_record::new_line, tag_bool>("new_line"),
}};

void write_scale(writer_context& ctx, std::string_view name, const toolbars_dto& dto,
                 const toolbars_dto* defaults) {
  // The test is against 0 itself, not against the scale in the defaults.
  if (defaults && dto.kt == 0) return;
  ctx->write_float(name, tag_number, dto.kt);
}

void read_scale(reader_context& ctx, const member_header& h, toolbars_dto& dto) {
  expect_kind(ctx, h, kind_number);
  ctx->read_float(dto.kt);
}

constexpr fields::record_table<toolbars_dto, 4> dto_fields{
    {records_field < toolbars_dto, [](auto& d) -> auto& {return d.toolbars;
}
, toolbar_fields, true > ("toolbars"), records_field < toolbars_dto, [](auto& d) -> auto& {
  return d.commands;
}
, list_fields, true > ("commands"), records_field < toolbars_dto, [](auto& d) -> auto& {
  return d.rebar.bands;
}
, band_fields, true > ("rebar"), {"kt", &write_scale, &read_scale},
}
}
;

}  // namespace

void toolbars_dto::write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
  fields::write_record(ctx, name, tag, *this, dto_fields);
}

// rebar.mode is in none of the tables, so reading leaves it as it was. A layout with a nonzero
// mode can therefore compare unequal to its own stored copy.
void toolbars_dto::read(reader_context& ctx) { fields::read_record<dto_fields>(ctx, *this); }

}  // namespace vorn::commands::details
