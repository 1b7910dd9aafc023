/*
 * Feeds JSON texts to the update manifest reader and checks the record or the error that comes
 * out. Absent optional parts, packed version numbers, expiry dates and moves of the record each
 * have their own test. error_of turns a failed read into its message, and fields_of flattens a
 * record into one string, so that errors and whole manifests can be compared directly.
 */
#include "vorn/core/net/update_manifest.hpp"

#include <gtest/gtest.h>

#include "platform/base/utf.hpp"
#include "vorn/core/settings/nsm/load_exception.hpp"

using namespace vorn;
using vorn::nsm::details::load_exception;

namespace {

// Only load_exception is caught, so an error of another type escapes and fails the test. A text
// that reads without error gives a marker that no row expects.
std::u16string error_of(std::string_view text) {
  try {
    read_update_manifest(text);
  } catch (const load_exception& e) {
    return e.message();
  }
  return u"(no error)";
}

// Every field of a manifest in one text, to compare two reads.
std::string fields_of(const update_manifest& m) {
  // Optional parts are written only when present, and a missing email becomes "-", which keeps it
  // distinct from an empty one.
  std::string out = std::to_string(m.version) + "|" + tess::utf16_to_utf8(m.url);
  if (m.promo)
    out += "|promo " + tess::utf16_to_utf8(m.promo->title) + "|" + tess::utf16_to_utf8(m.promo->url) + "|" +
           std::to_string(m.promo->expires_on);
  for (const language_entry& p : m.language_packs.value_or(std::vector<language_entry>{})) {
    out += "|pack " + tess::utf16_to_utf8(p.display_name) + "|" + tess::utf16_to_utf8(p.language_code) + "|" +
           std::to_string(p.version) + "|" + std::to_string(p.min_client_version) + "|" +
           tess::utf16_to_utf8(p.location);
    for (const translator_credit& c : p.credits)
      out += "|credit " + tess::utf16_to_utf8(c.name) + "|" + tess::utf16_to_utf8(c.email.value_or(u"-"));
  }
  return out;
}

}  // namespace

// The packed version 301020045 splits as 3, 01, 02 and 0045, giving 3.1.2.45. The members of the
// second pack are in a different order from the first.
TEST(UpdateManifest, ReadsEveryField) {
  const auto m = read_update_manifest(R"({
    "Version": 301020045, "Url": "https://example.invalid/setup.exe",
    "Promo": {"Title": "Sale", "Url": "https://example.invalid/sale", "ExpiresOn": "2024-01-02T12:00:00+0000"},
    "LanguagePacks": [
      {"Name": "Deutsch", "Locale": "de", "Version": 4, "ClientVersion": 301000000,
       "Url": "https://example.invalid/de.lpack",
       "Credits": [{"Name": "Anna", "EMail": "anna@example.invalid"}, {"Name": "Ben", "EMail": null}, {"Name": "Cy"}]},
      {"Locale": "fr", "Name": "Français", "Credits": [], "Url": "https://example.invalid/fr.lpack", "Version": 2, "ClientVersion": 0}
    ]})");
  EXPECT_EQ(split_version(m.version), (version_parts{3, 1, 2, 45}));
  EXPECT_EQ(m.url, u"https://example.invalid/setup.exe");
  ASSERT_TRUE(m.promo);
  EXPECT_EQ(m.promo->title, u"Sale");
  EXPECT_EQ(m.promo->url, u"https://example.invalid/sale");
  // Expiry is kept as whole days since 1970-01-01, so the time of day, noon here, is dropped.
  EXPECT_EQ(m.promo->expires_on, 19724u);  // 2024-01-02
  ASSERT_TRUE(m.language_packs);
  ASSERT_EQ(m.language_packs->size(), 2u);
  const language_entry& de = (*m.language_packs)[0];
  EXPECT_EQ(de.display_name, u"Deutsch");
  EXPECT_EQ(de.language_code, u"de");
  EXPECT_EQ(de.version, 4u);
  EXPECT_EQ(de.min_client_version, 301000000u);
  EXPECT_EQ(de.location, u"https://example.invalid/de.lpack");
  ASSERT_EQ(de.credits.size(), 3u);
  EXPECT_EQ(de.credits[0].email, u"anna@example.invalid");
  // Ben has a null email and Cy has none at all; both must read as no value.
  EXPECT_FALSE(de.credits[1].email);
  EXPECT_FALSE(de.credits[2].email);
  EXPECT_EQ((*m.language_packs)[1].display_name, u"Français");
}

// A member that is null and one that is left out must give the same result: an optional without a
// value, not an empty promo or an empty list.
TEST(UpdateManifest, OptionalPartsStayEmptyWhenAbsentOrNull) {
  for (const char* text : {R"({"Version": 1, "Url": "u"})",
                           R"({"Version": 1, "Url": "u", "Promo": null, "LanguagePacks": null})"}) {
    const auto m = read_update_manifest(text);
    EXPECT_EQ(m.version, 1u);
    EXPECT_FALSE(m.promo) << text;
    EXPECT_FALSE(m.language_packs) << text;
  }
  // An empty array at the top reads as an empty record.
  EXPECT_EQ(read_update_manifest("[]").version, 0u);
}

// The third case packs to 42 * 100000000 + 94 * 1000000 + 96 * 10000 + 7295 = 4294967295, the
// largest 32-bit value, so it covers the top of the range. The last case checks that zero parts in
// the middle survive.
TEST(UpdateManifest, PackedVersionsSplitBackIntoTheirParts) {
  for (const version_parts v : {version_parts{3, 1, 2, 45}, version_parts{0, 0, 0, 0},
                                version_parts{42, 94, 96, 7295}, version_parts{1, 0, 0, 1}}) {
    EXPECT_EQ(split_version(pack_version(v)), v);
  }
}

// A string that is no date is tolerated and becomes 0, whereas a value of another type, such as 5,
// is an error.
TEST(UpdateManifest, ExpiryThatIsNoDateReadsAsDayZero) {
  const auto m = read_update_manifest(R"({"Promo": {"Title": "t", "Url": "u", "ExpiresOn": "soon"}})");
  ASSERT_TRUE(m.promo);
  EXPECT_EQ(m.promo->expires_on, 0u);
}

// The rows cover a wrong top-level value, a wrong type at each level, and an unknown member at
// each level. The empty array accepted in place of the top record is refused for Promo, which must
// be an object.
TEST(UpdateManifest, MalformedDocumentsFailWithTheReadersMessage) {
  struct row {
    const char* text;
    const char16_t* message;
  };
  const row rows[] = {
      {"[5]", u"bad json format"},
      {"\"text\"", u"bad json format"},
      {R"({"Version": "3"})", u"Number expected"},
      {R"({"Url": 5})", u"String expected"},
      {R"({"Promo": []})", u"Object expected"},
      {R"({"Promo": {"ExpiresOn": 5}})", u"Date expected"},
      {R"({"LanguagePacks": {}})", u"Array expected"},
      {R"({"LanguagePacks": [5]})", u"Object expected"},
      {R"({"LanguagePacks": [{"Credits": [{"Name": 5}]}]})", u"String expected"},
      {R"({"LanguagePacks": [{"Credits": [{"Name": "a", "EMail": 1}]}]})", u"String expected"},
      {R"({"Extra": 1})", u"bad json format"},
      {R"({"Promo": {"Extra": 1}})", u"bad json format"},
      {R"({"LanguagePacks": [{"Extra": 1}]})", u"bad json format"},
      {R"({"LanguagePacks": [{"Credits": [{"Extra": 1}]}]})", u"bad json format"},
  };
  for (const row& r : rows) EXPECT_EQ(error_of(r.text), r.message) << r.text;
}

// Moving from a std::optional leaves the source holding a moved-from value, so the record has to
// reset its optional parts itself. Both the move constructor and move assignment are checked. The
// empty LanguagePacks array matters, because it must arrive as a present but empty list.
TEST(UpdateManifest, MovingEmptiesTheSourcesOptionalParts) {
  auto a = read_update_manifest(R"({"Version": 7, "Promo": {"Title": "t"}, "LanguagePacks": []})");
  update_manifest b(std::move(a));
  EXPECT_FALSE(a.promo);
  EXPECT_FALSE(a.language_packs);
  EXPECT_TRUE(b.promo);
  EXPECT_TRUE(b.language_packs);
  update_manifest c;
  c = std::move(b);
  EXPECT_FALSE(b.promo);
  EXPECT_EQ(c.version, 7u);
}

// Reversal is applied at every level, down to the credits, so no object may depend on the order of
// its members.
TEST(UpdateManifest, MembersInAnyOrderReadTheSameRecord) {
  const auto ordered = read_update_manifest(R"({
    "Version": 301020045, "Url": "https://example.invalid/setup.exe",
    "Promo": {"Title": "Sale", "Url": "https://example.invalid/sale", "ExpiresOn": "2024-01-02T12:00:00+0000"},
    "LanguagePacks": [{"Name": "Deutsch", "Locale": "de", "Version": 4, "ClientVersion": 301000000,
                       "Url": "https://example.invalid/de.lpack", "Credits": [{"Name": "Anna", "EMail": "a@x"}]}]})");
  // Every object's members reversed.
  const auto reversed = read_update_manifest(R"({
    "LanguagePacks": [{"Credits": [{"EMail": "a@x", "Name": "Anna"}], "Url": "https://example.invalid/de.lpack",
                       "ClientVersion": 301000000, "Version": 4, "Locale": "de", "Name": "Deutsch"}],
    "Promo": {"ExpiresOn": "2024-01-02T12:00:00+0000", "Url": "https://example.invalid/sale", "Title": "Sale"},
    "Url": "https://example.invalid/setup.exe", "Version": 301020045})");
  EXPECT_EQ(fields_of(reversed), fields_of(ordered));
  // Guards the comparison above: two reads that both came out empty would also be equal.
  EXPECT_NE(fields_of(ordered), fields_of(update_manifest{}));
}
