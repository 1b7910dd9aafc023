/*
 * Saves and loads the recent-files list with its icon block, and packs or unpacks such blocks with
 * LZO. The field table pairs the list with its own write and read functions, while the icons pass
 * through as bytes, still compressed; encode_icon_block and decode_icon_block are separate calls.
 */
#include "vorn/core/settings/lru_component.hpp"

#include <lzo/lzo1x.h>

#include "vorn/core/settings/record_fields.hpp"

namespace vorn::settings {

using namespace vorn::nsm::details;

namespace {

using details::field;
using details::omit;
using details::tag_number;
using details::tag_string;

// LZO must be initialised before use. The static runs lzo_init once and remembers a failure, so
// encoding then returns empty and decoding nullopt for the rest of the process.
bool lzo_ready() {
  static const bool ok = lzo_init() == LZO_E_OK;
  return ok;
}

constexpr details::record_table<recent_file, 3> entry_fields{{
    field<&recent_file::path, tag_string>("path"),
    field<&recent_file::internalPath, tag_string>("internalPath"),
    field<&recent_file::flags, tag_number, omit::never>("flags"),
}};

void write_recent_files(writer_context& ctx, std::string_view name, const lru_component& lru,
                        const lru_component* defaults) {
  // An empty list is left out only when defaults are given; otherwise it is stored as an empty
  // array.
  if (defaults && lru.recentFiles.empty()) return;
  array_scope array(ctx, name, details::tag_array, std::int32_t(lru.recentFiles.size()));
  for (const auto& f : lru.recentFiles) {
    object_scope entry(ctx, {}, kind_object, std::int32_t(entry_fields.size()));
    details::write_record_members(ctx, f, entry_fields,
                                  defaults ? &details::default_record<recent_file>() : nullptr);
  }
}

void read_recent_files(reader_context& ctx, const member_header& h, lru_component& lru) {
  expect_kind(ctx, h, kind_array);
  const std::int32_t count = ctx->begin_array();
  lru.recentFiles.clear();
  // The count is only a hint: JSON gives -1, which reserves nothing, and a huge one reserves at
  // most 65536 entries. The loop stops at the end kind.
  if (count > 0) lru.recentFiles.reserve(std::size_t(std::min(count, 1 << 16)));
  for (;;) {
    member_header e = ctx->next_member(true);
    if (is_end(e.kind)) break;
    details::read_record<entry_fields>(ctx, lru.recentFiles.emplace_back());
  }
  ctx->end_array();
}

constexpr details::record_table<lru_component, 2> lru_fields{{
    {"recentFiles", &write_recent_files, &read_recent_files},
    details::bytes_field<&lru_component::icons, details::tag_value>("icons"),
}};

}  // namespace

void lru_component::write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
  details::write_record(ctx, name, tag, *this, lru_fields);
}

void lru_component::read(reader_context& ctx) { details::read_record<lru_fields>(ctx, *this); }

void lru_component::move(lru_component& source) noexcept {
  recentFiles = std::move(source.recentFiles);
  icons = std::move(source.icons);
  source.recentFiles.clear();
  source.icons.clear();
}

// Swapping with an empty vector frees the memory, which clear() would keep; the icons stay.
void lru_component::destroy_files() noexcept { std::vector<recent_file>().swap(recentFiles); }

std::vector<std::uint8_t> encode_icon_block(const std::vector<std::uint8_t>& stream) {
  if (!lzo_ready()) return {};
  // Room for the length plus LZO's worst case for data that does not shrink: 1600 bytes need 4 +
  // 1600 + 100 + 67 = 1771.
  std::vector<std::uint8_t> out(4 + stream.size() + stream.size() / 16 + 64 + 3);
  const auto n = std::uint32_t(stream.size());
  for (int i = 0; i < 4; ++i) out[std::size_t(i)] = std::uint8_t(n >> (8 * i));
  std::vector<std::uint8_t> work(LZO1X_999_MEM_COMPRESS);
  lzo_uint packed = out.size() - 4;
  if (lzo1x_999_compress(stream.data(), stream.size(), out.data() + 4, &packed, work.data()) != LZO_E_OK)
    return {};
  out.resize(4 + packed);
  return out;
}

std::optional<std::vector<std::uint8_t>> decode_icon_block(const std::vector<std::uint8_t>& block) {
  if (block.size() < 5 || !lzo_ready()) return std::nullopt;
  const std::uint32_t n = std::uint32_t(block[0]) | std::uint32_t(block[1]) << 8 |
                          std::uint32_t(block[2]) << 16 | std::uint32_t(block[3]) << 24;
  if (n > max_icon_stream) return std::nullopt;
  std::vector<std::uint8_t> out(n);
  // Goes in as the room available and comes back as the bytes produced, so a block that unpacks
  // short of its stated length is refused too.
  lzo_uint got = n;
  if (lzo1x_decompress_safe(block.data() + 4, block.size() - 4, out.data(), &got, nullptr) != LZO_E_OK ||
      got != n)
    return std::nullopt;
  return out;
}

vorn::com::details::com_ptr<IComponent> create_lru_component() { return make_component<lru_component>(); }

}  // namespace vorn::settings
