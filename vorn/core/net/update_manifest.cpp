/*
 * Fills an update_manifest from JSON. Each record type has a constexpr table that ties JSON names
 * to members or to small reader functions, and read_record applies such a table to one object. The
 * text overload builds a reader context and passes it to the context overload, which checks the
 * top value before it starts on the fields. The nested readers all advance that same context.
 */
#include "vorn/core/net/update_manifest.hpp"

#include <memory>

#include "platform/base/time.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/settings/nsm/struct_reader.hpp"
#include "vorn/core/settings/record_fields.hpp"

namespace vorn {
namespace {

using namespace nsm::details;
using settings::details::field;
using settings::details::optional_field;
using settings::details::read_record;
using settings::details::record_table;
using settings::details::tag_number;
using settings::details::tag_string;

// The manifest is only read: its rows carry no writer.
template <class T>
using reader_of = void (*)(reader_context& ctx, const member_header& h, T& record);
// The empty middle slot is the writer's. reader_of is a plain function pointer, so the lambdas
// given here cannot capture anything; they get all they need through their parameters.
template <class T>
constexpr settings::details::record_field<T> read_only(std::string_view name, reader_of<T> read) {
  return {name, nullptr, read};
}

// The kind is a set of bits, and a value without the present bit counts as null.
bool is_null(const member_header& h) noexcept { return (h.kind & kind_present) == 0; }

// An array whose elements must be objects; `read_element` reads each into a new element.
template <class T, class Read>
void read_object_array(reader_context& ctx, std::vector<T>& items, Read&& read_element) {
  // The caller has already read and checked the array's own header; only the elements and the end
  // mark are left.
  ctx->begin_array();
  for (;;) {
    const member_header e = ctx->next_member(true);
    if (is_end(e.kind)) break;
    expect_kind(ctx, e, kind_object);
    // The element is added after the end test and the kind check, so the end mark leaves no blank
    // entry and an empty array leaves items as it was. read_element must not add to items itself,
    // since growth could invalidate its reference.
    read_element(items.emplace_back());
  }
  ctx->end_array();
}

constexpr record_table<update_promo, 3> promo_fields{{
    field<&update_promo::title, tag_string>("Title"),
    field<&update_promo::url, tag_string>("Url"),
    read_only<update_promo>("ExpiresOn",
                            [](reader_context& ctx, const member_header& h, update_promo& promo) {
                              // A text in neither date form reads as day 0.
                              time_point t = 0;
                              read_time_member(ctx, h, t);
                              // The division drops the time of day: two and a half days after the
                              // start of 1970 gives 2.
                              promo.expires_on = std::uint32_t(t / tess::ticks_per_day);
                            }),
}};

constexpr record_table<translator_credit, 2> credit_fields{{
    field<&translator_credit::name, tag_string>("Name"),
    read_only<translator_credit>("EMail",
                                 [](reader_context& ctx, const member_header& h, translator_credit& credit) {
                                   // A null leaves the address without a value, while a text, even
                                   // an empty one, gives it one.
                                   if (!is_null(h)) read_member(ctx, h, credit.email.emplace());
                                 }),
}};

constexpr record_table<language_entry, 6> pack_fields{{
    field<&language_entry::display_name, tag_string>("Name"),
    field<&language_entry::language_code, tag_string>("Locale"),
    field<&language_entry::version, tag_number>("Version"),
    field<&language_entry::min_client_version, tag_number>("ClientVersion"),
    field<&language_entry::location, tag_string>("Url"),
    read_only<language_entry>("Credits",
                              [](reader_context& ctx, const member_header& h, language_entry& pack) {
                                // There is no null test here, unlike in LanguagePacks, so a null
                                // goes to expect_kind like any other value.
                                expect_kind(ctx, h, kind_array);
                                read_object_array(ctx, pack.credits, [&](translator_credit& c) {
                                  read_record<credit_fields>(ctx, c);
                                });
                              }),
}};

constexpr record_table<update_manifest, 4> manifest_fields{{
    field<&update_manifest::version, tag_number>("Version"),
    field<&update_manifest::url, tag_string>("Url"),
    optional_field<&update_manifest::promo, promo_fields>("Promo"),
    read_only<update_manifest>("LanguagePacks",
                               [](reader_context& ctx, const member_header& h, update_manifest& m) {
                                 // Null and empty differ: null leaves language_packs without a
                                 // value, while an empty array gives it an empty vector through
                                 // emplace below.
                                 if (is_null(h)) return;
                                 expect_kind(ctx, h, kind_array);
                                 read_object_array(ctx, m.language_packs.emplace(), [&](language_entry& e) {
                                   read_record<pack_fields>(ctx, e);
                                 });
                               }),
}};

}  // namespace

// A moved-from std::optional still has a value, so std::exchange is needed to clear promo and
// language_packs in the source. The version is merely copied and stays in the source too.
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
  // A reader that is not sequential takes this branch whatever the kind, which leaves a wrong one
  // to expect_kind; a sequential one enters only with an object.
  if (!ctx.is_sequential() || (top.kind & kind_object)) {
    expect_kind(ctx, top, kind_object);
    read_record<manifest_fields>(ctx, manifest);
    return;
  }
  // A sequential text whose top value is not an object: an empty array reads as an empty
  // record, anything else is malformed.
  if (top.kind & kind_array) {
    ctx->begin_array();
    // For [] the next header is the end mark and the manifest keeps the values it came with; [1]
    // falls through to the exception.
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
  // An exception can leave the record partly filled. Here that record is a local, so the caller
  // gets a complete manifest or none.
  read_update_manifest(ctx, manifest);
  return manifest;
}

}  // namespace vorn
