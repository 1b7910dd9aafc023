/*
 * Moves UI layouts between memory and a structured store, both as the whole ui_configuration
 * record and as one layout in a JSON text of its own. Two constexpr tables pair each member with
 * its stored name, and the same table serves the writer and the reader, so both directions agree
 * on names and members. The maps of named layouts go through write_map and read_map, which hand
 * each entry to write_layout or read_layout. Loading a single layout first brings the entire file
 * into memory and only then parses it.
 */
#include "vorn/core/settings/ui_configuration.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "vorn/core/base/error_boundary.hpp"
#include "vorn/core/settings/nsm/component_io.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/settings/nsm/struct_reader.hpp"
#include "vorn/core/settings/record_fields.hpp"

namespace vorn::settings {

using namespace vorn::nsm::details;

namespace {

using details::tag_value;

// The table's size is also the member count that write_layout announces, so a new member of layout
// needs its row here and a larger size.
constexpr details::record_table<layout, 2> layout_fields{{
    details::component_field<&layout::commands, tag_value>("commands"),
    details::component_field<&layout::docframe, tag_value>("docframe"),
}};

void write_map(writer_context& ctx, std::string_view name, const layout_map& map) {
  object_scope obj(ctx, name, details::tag_object, std::int32_t(map.size()));
  // In name order, so that equal maps give equal texts whatever their insertion order.
  std::vector<const layout_map::value_type*> sorted;
  // Pointers to the entries are sorted, which spares copying keys and layouts; they stay valid
  // because the map is not changed meanwhile.
  sorted.reserve(map.size());
  for (const auto& entry : map) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (const auto* entry : sorted) write_layout(ctx, stored_key(entry->first), kind_object, entry->second);
}

void read_map(reader_context& ctx, const member_header& h, layout_map& map) {
  expect_kind(ctx, h, kind_object);
  // Without replace, entries already in the map stay and the stored ones are merged in by name.
  if (ctx.replace()) map.clear();
  read_object_members(ctx, [&](const member_header& m) {
    std::string key(loaded_key(m.name));
    expect_kind(ctx, m, kind_object);
    // A new name gets an empty layout first; a name already present is read into its existing
    // entry.
    read_layout(ctx, map[key]);
  });
}

// A map of named layouts (always written).
template <layout_map ui_configuration::*Map>
constexpr details::record_field<ui_configuration> map_field(std::string_view name) {
  // Map is a template argument, so the lambdas need no capture and one definition serves both
  // maps.
  return {name,
          [](writer_context& ctx, std::string_view n, const ui_configuration& r, const ui_configuration*) {
            write_map(ctx, n, r.*Map);
          },
          [](reader_context& ctx, const member_header& h, ui_configuration& r) { read_map(ctx, h, r.*Map); }};
}

constexpr details::record_table<ui_configuration, 3> ui_fields{{
    details::object_field<&ui_configuration::current, layout_fields>("current"),
    map_field<&ui_configuration::standard_schemes>("standard_schemes"),
    map_field<&ui_configuration::user_schemes>("user_schemes"),
}};

}  // namespace

void write_layout(writer_context& ctx, std::string_view name, std::uint32_t tag, const layout& l) {
  object_scope obj(ctx, name, tag | kind_object, std::int32_t(layout_fields.size()));
  details::write_record_members(ctx, l, layout_fields, nullptr);
}

void read_layout(reader_context& ctx, layout& l) { details::read_record<layout_fields>(ctx, l); }

void ui_configuration::write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
  object_scope obj(ctx, name, tag | kind_object, std::int32_t(ui_fields.size()));
  details::write_record_members(ctx, *this, ui_fields, nullptr);  // every member, always
}

void ui_configuration::read(reader_context& ctx) { details::read_record<ui_fields>(ctx, *this); }

std::string save_layout_to_json(const layout& l) {
  std::string out;
  writer_context ctx(std::make_shared<json::json>(out));
  // Only tag_value is passed, as write_layout adds kind_object itself.
  write_layout(ctx, {}, details::tag_value, l);
  return out;
}

namespace {
// Far beyond any layout a program writes.
constexpr off_t max_layout_file_size = 64 << 20;
}  // namespace

// Reads from offset 0 with pread, so the descriptor's own position neither matters nor moves;
// closing it stays with the caller.
HRESULT load_layout_file(int fd, layout& l) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return HRESULT_FROM_WIN32(win32_error_from_errno(errno));
  // Only a regular file of a size a layout can have is read.
  if (!S_ISREG(st.st_mode)) return E_INVALIDARG;
  // Checked before the allocation below, which takes its size from the file. Exactly 67108864
  // bytes still pass.
  if (st.st_size > max_layout_file_size) return E_INVALIDARG;
  std::string text(std::size_t(st.st_size), '\0');
  std::size_t got = 0;
  // One pread may deliver fewer bytes than asked for, so reading goes on until the text is full.
  while (got < text.size()) {
    ssize_t r = ::pread(fd, text.data() + got, text.size() - got, off_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return HRESULT_FROM_WIN32(win32_error_from_errno(errno));
    // The file has become shorter since fstat; the resize below drops the unread tail.
    if (r == 0) break;
    got += std::size_t(r);
  }
  text.resize(got);
  return vorn::hresult_boundary<load_exception>(E_INVALIDARG, [&] {
    reader_context ctx(std::make_shared<json::json>(std::string_view(text)), load_replace);
    const member_header top = ctx->next_member(true);
    expect_kind(ctx, top, kind_object);
    read_layout(ctx, l);
    // This check follows the reading of the layout, so l may already be changed when E_INVALIDARG
    // is returned.
    if (ctx->next_member(true).kind != kind_end) raise_load_exception(ctx, u"Text after the layout");
  });
}

com_ptr<IComponent> create_ui_configuration() { return make_component<ui_configuration>(); }

}  // namespace vorn::settings
