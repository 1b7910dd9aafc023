/*
 * Stores the shortcuts of each command as an object with one array per command, and reads them
 * back with checks. An accelerator is written either as six raw bytes or as a small record,
 * depending on what the context's format supports. Reading brings both forms to stored_accel
 * first, so one set of checks serves them.
 */
#include "vintrop/commands/shortcuts_dto.hpp"

#include "vintrop/commands/shortcuts.hpp"
#include "vorn/core/settings/record_fields.hpp"

namespace vorn::commands::details {

using namespace vorn::nsm::details;
namespace fields = vorn::settings::details;

namespace {

// The layout is flags, a zero byte, then key and command, both low byte first.
constexpr std::size_t raw_accel_size = 6;

// One stored shortcut as read, before it is checked.
struct stored_accel {
  // Wider than the ACCEL fields, so that a number too large is seen before it is narrowed: key
  // 0x10041 would otherwise pass as 0x41.
  std::uint32_t fVirt = 0;
  std::uint32_t key = 0;
};

constexpr fields::record_table<stored_accel, 2> accel_fields{{
    fields::field<&stored_accel::fVirt, fields::tag_number>("fVirt"),
    fields::field<&stored_accel::key, fields::tag_number>("key"),
}};

void write_accel(writer_context& ctx, const ACCEL& a) {
  if (ctx.caps().raw) {
    const std::uint8_t bytes[raw_accel_size] = {a.fVirt,
                                                0,
                                                std::uint8_t(a.key),
                                                std::uint8_t(a.key >> 8),
                                                std::uint8_t(a.cmd),
                                                std::uint8_t(a.cmd >> 8)};
    ctx->write_raw({}, fields::tag_object, bytes);
    return;
  }
  const stored_accel s{a.fVirt, a.key};
  object_scope obj(ctx, {}, fields::tag_object, std::int32_t(accel_fields.size()));
  // A null default record means that no member is left out.
  fields::write_record_members(ctx, s, accel_fields,
                               ctx.caps().omit_defaults ? &fields::default_record<stored_accel>() : nullptr);
}

stored_accel read_accel(reader_context& ctx) {
  stored_accel s;
  if (ctx.caps().raw) {
    std::uint8_t bytes[raw_accel_size] = {};
    ctx->read_raw(bytes);
    s.fVirt = bytes[0];
    // Bytes 0x4F 0x00 give key 0x4F. The command in the last two bytes is not used, since the
    // array's name already tells it.
    s.key = std::uint32_t(bytes[2] | (bytes[3] << 8));
  } else {
    fields::read_record<accel_fields>(ctx, s);
  }
  return s;
}

void write_accels(writer_context& ctx, std::string_view name, const shortcuts_dto& dto,
                  const shortcuts_dto*) {
  object_scope obj(ctx, name, fields::tag_object, std::int32_t(dto.accels.size()));
  for (const auto& [command, list] : dto.accels) {
    // A command without shortcuts still gets its empty array, and reading makes an empty list from
    // it.
    array_scope array(ctx, stored_key(command), fields::tag_array, std::int32_t(list.size()));
    for (const auto& a : list) write_accel(ctx, a);
  }
}

void read_accels(reader_context& ctx, const member_header& h, shortcuts_dto& dto) {
  expect_kind(ctx, h, kind_object);
  read_object_members(ctx, [&](const member_header& m) {
    expect_kind(ctx, m, kind_array);
    auto& list = dto.accels[std::string(loaded_key(m.name))];
    // Replaces what the record held for this command; if its name comes twice, the later array
    // wins.
    list.clear();
    ctx->begin_array();
    for (;;) {
      const member_header e = ctx->next_member(true);
      if (is_end(e.kind)) break;
      // A raw element is a block of bytes and not an object, so the kind is checked only for the
      // other formats.
      if (!ctx.caps().raw) expect_kind(ctx, e, kind_object);
      const stored_accel s = read_accel(ctx);
      // The element has been read completely by now, so skipping it leaves the reader at the next
      // one and a bad entry costs only itself.
      if (s.fVirt > 0xFF || s.key > 0xFFFF) continue;
      const ACCEL a{shortcut_flags(BYTE(s.fVirt)), WORD(s.key), 0};
      if (is_valid_accel(a)) list.push_back(a);
    }
    ctx->end_array();
  });
}

constexpr fields::record_table<shortcuts_dto, 1> dto_fields{{
    {"accels", &write_accels, &read_accels},
}};

}  // namespace

void shortcuts_dto::write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
  fields::write_record(ctx, name, tag, *this, dto_fields);
}

void shortcuts_dto::read(reader_context& ctx) { fields::read_record<dto_fields>(ctx, *this); }

}  // namespace vorn::commands::details
