#include "vorn/core/settings/lru_component.hpp"

#include <lzo/lzo1x.h>

#include "vorn/core/settings/nsm/struct_reader.hpp"

namespace vorn::settings {

using namespace vorn::nsm::details;

namespace {
constexpr auto lru_members = make_member_set<2>({"recentFiles", "icons"});
constexpr auto entry_members = make_member_set<3>({"path", "internalPath", "flags"});

bool lzo_ready() {
  static const bool ok = lzo_init() == LZO_E_OK;
  return ok;
}
}  // namespace

void lru_component::write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
  object_scope obj(ctx, name, tag | kind_object, 2);
  const bool all = !ctx.caps().omit_defaults;
  if (all || !recentFiles.empty()) {
    array_scope array(ctx, "recentFiles", 0x80 | kind_array, std::int32_t(recentFiles.size()));
    for (const auto& f : recentFiles) {
      object_scope entry(ctx, {}, kind_object, 3);
      if (all || !f.path.empty()) ctx->write_string("path", 0x84, f.path);
      if (all || !f.internalPath.empty()) ctx->write_string("internalPath", 0x84, f.internalPath);
      ctx->write_uint64("flags", 0x82, f.flags);
    }
  }
  if (all || !icons.empty()) write_bytes(ctx, "icons", 0x80, icons);
}

void lru_component::read(reader_context& ctx) {
  read_struct(ctx, lru_members, [&](std::size_t i, const member_header& h) {
    if (i == 1) {
      read_bytes_member(ctx, h, icons);
      return;
    }
    expect_kind(ctx, h, kind_array);
    const std::int32_t count = ctx->begin_array();
    recentFiles.clear();
    if (count > 0) recentFiles.reserve(std::size_t(std::min(count, 1 << 16)));
    for (;;) {
      member_header e = ctx->next_member(true);
      if (is_end(e.kind)) break;
      recent_file& f = recentFiles.emplace_back();
      read_struct(ctx, entry_members, [&](std::size_t k, const member_header& m) {
        if (k == 0)
          read_member(ctx, m, f.path);
        else if (k == 1)
          read_member(ctx, m, f.internalPath);
        else
          read_member(ctx, m, f.flags);
      });
    }
    ctx->end_array();
  });
}

void lru_component::move(lru_component& source) noexcept {
  recentFiles = std::move(source.recentFiles);
  icons = std::move(source.icons);
  source.recentFiles.clear();
  source.icons.clear();
}

void lru_component::destroy_files() noexcept { std::vector<recent_file>().swap(recentFiles); }

std::vector<std::uint8_t> encode_icon_block(const std::vector<std::uint8_t>& stream) {
  if (!lzo_ready()) return {};
  std::vector<std::uint8_t> out(4 + stream.size() + stream.size() / 16 + 64 + 3);
  const auto n = std::uint32_t(stream.size());
  for (int i = 0; i < 4; ++i) out[std::size_t(i)] = std::uint8_t(n >> (8 * i));
  std::vector<std::uint8_t> work(LZO1X_999_MEM_COMPRESS);
  lzo_uint packed = out.size() - 4;
  if (lzo1x_999_compress(stream.data(), stream.size(), out.data() + 4, &packed, work.data()) != LZO_E_OK) return {};
  out.resize(4 + packed);
  return out;
}

std::optional<std::vector<std::uint8_t>> decode_icon_block(const std::vector<std::uint8_t>& block) {
  if (block.size() < 5 || !lzo_ready()) return std::nullopt;
  const std::uint32_t n = std::uint32_t(block[0]) | std::uint32_t(block[1]) << 8 | std::uint32_t(block[2]) << 16 |
                          std::uint32_t(block[3]) << 24;
  if (n > max_icon_stream) return std::nullopt;
  std::vector<std::uint8_t> out(n);
  lzo_uint got = n;
  if (lzo1x_decompress_safe(block.data() + 4, block.size() - 4, out.data(), &got, nullptr) != LZO_E_OK || got != n)
    return std::nullopt;
  return out;
}

vorn::com::details::com_ptr<IComponent> create_lru_component() { return make_component<lru_component>(); }

}  // namespace vorn::settings
