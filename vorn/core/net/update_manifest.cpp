#include "vorn/core/net/update_manifest.hpp"

#include <memory>

#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/settings/nsm/struct_reader.hpp"

namespace vorn {
namespace {

using namespace nsm::details;

constexpr std::int64_t ticks_per_day = 864000000000;

constexpr auto manifest_members = make_member_set<4>({"Version", "Url", "Promo", "LanguagePacks"});
constexpr auto promo_members = make_member_set<3>({"Title", "Url", "ExpiresOn"});
constexpr auto pack_members =
    make_member_set<6>({"Name", "Locale", "Version", "ClientVersion", "Url", "Credits"});
constexpr auto credit_members = make_member_set<2>({"Name", "EMail"});

bool is_null(const member_header& h) noexcept { return (h.kind & kind_present) == 0; }

void read_promo(reader_context& ctx, update_promo& promo) {
  read_struct(ctx, promo_members, [&](std::size_t i, const member_header& h) {
    switch (i) {
      case 0:
        read_member(ctx, h, promo.title);
        break;
      case 1:
        read_member(ctx, h, promo.url);
        break;
      default: {
        // A text in neither date form reads as day 0.
        time_point t = 0;
        read_time_member(ctx, h, t);
        promo.expires_on = std::uint32_t(t / ticks_per_day);
        break;
      }
    }
  });
}

// An array whose elements must be objects; `read_element` reads each into a new element.
template <class T, class Read>
void read_object_array(reader_context& ctx, std::vector<T>& items, Read&& read_element) {
  ctx->begin_array();
  for (;;) {
    const member_header e = ctx->next_member(true);
    if (is_end(e.kind)) break;
    expect_kind(ctx, e, kind_object);
    read_element(items.emplace_back());
  }
  ctx->end_array();
}

void read_credit(reader_context& ctx, translator_credit& credit) {
  read_struct(ctx, credit_members, [&](std::size_t i, const member_header& h) {
    if (i == 0) {
      read_member(ctx, h, credit.name);
    } else if (!is_null(h)) {
      read_member(ctx, h, credit.email.emplace());
    }
  });
}

void read_pack(reader_context& ctx, language_entry& pack) {
  read_struct(ctx, pack_members, [&](std::size_t i, const member_header& h) {
    switch (i) {
      case 0:
        read_member(ctx, h, pack.display_name);
        break;
      case 1:
        read_member(ctx, h, pack.language_code);
        break;
      case 2:
        read_member(ctx, h, pack.version);
        break;
      case 3:
        read_member(ctx, h, pack.min_client_version);
        break;
      case 4:
        read_member(ctx, h, pack.location);
        break;
      default:
        expect_kind(ctx, h, kind_array);
        read_object_array(ctx, pack.credits, [&](translator_credit& c) { read_credit(ctx, c); });
        break;
    }
  });
}

void read_manifest_members(reader_context& ctx, update_manifest& m) {
  read_struct(ctx, manifest_members, [&](std::size_t i, const member_header& h) {
    switch (i) {
      case 0:
        read_member(ctx, h, m.version);
        break;
      case 1:
        read_member(ctx, h, m.url);
        break;
      case 2:
        if (is_null(h)) break;
        expect_kind(ctx, h, kind_object);
        read_promo(ctx, m.promo.emplace());
        break;
      default:
        if (is_null(h)) break;
        expect_kind(ctx, h, kind_array);
        read_object_array(ctx, m.language_packs.emplace(), [&](language_entry& e) { read_pack(ctx, e); });
        break;
    }
  });
}

}  // namespace

update_manifest::update_manifest(update_manifest&& other) noexcept
    : version(other.version),
      url(std::move(other.url)),
      promo(std::exchange(other.promo, std::nullopt)),
      language_packs(std::exchange(other.language_packs, std::nullopt)),
      installer_download(std::move(other.installer_download)) {}

update_manifest& update_manifest::operator=(update_manifest&& other) noexcept {
  version = other.version;
  url = std::move(other.url);
  promo = std::exchange(other.promo, std::nullopt);
  language_packs = std::exchange(other.language_packs, std::nullopt);
  installer_download = std::move(other.installer_download);
  return *this;
}

void read_update_manifest(reader_context& ctx, update_manifest& manifest) {
  const member_header top = ctx->next_member(true);
  if (!ctx.is_sequential() || (top.kind & kind_object)) {
    expect_kind(ctx, top, kind_object);
    read_manifest_members(ctx, manifest);
    return;
  }
  // A sequential text whose top value is not an object: an empty array reads as an empty
  // record, anything else is malformed.
  if (top.kind & kind_array) {
    ctx->begin_array();
    if (is_end(ctx->next_member(true).kind)) {
      ctx->end_array();
      return;
    }
  }
  raise_load_exception(ctx, u"bad json format");
}

update_manifest read_update_manifest(std::string_view json_text) {
  reader_context ctx(std::make_shared<json::json>(json_text), 0);
  update_manifest manifest;
  read_update_manifest(ctx, manifest);
  return manifest;
}

}  // namespace vorn
