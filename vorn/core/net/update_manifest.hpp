// The update manifest: the JSON document the web service answers the update check with. It
// names the newest program version and its installer, an optional promotion, and the language
// packs that can be downloaded with the program versions they fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/future.hpp"
#include "vorn/core/settings/nsm/context.hpp"
#include "vorn/core/text/localization.hpp"

namespace vorn {

// A version packed into one number: ((major * 100 + minor) * 100 + build) * 10000 + revision.
struct version_parts {
  std::uint32_t major = 0, minor = 0, build = 0, revision = 0;
  friend bool operator==(const version_parts&, const version_parts&) = default;
};

constexpr std::uint32_t pack_version(const version_parts& v) noexcept {
  return ((v.major * 100u + v.minor) * 100u + v.build) * 10000u + v.revision;
}

constexpr version_parts split_version(std::uint32_t value) noexcept {
  return {value / 1000000u / 100u, value / 1000000u % 100u, value / 10000u - (value / 1000000u) * 100u,
          value % 10000u};
}

struct update_promo {
  std::u16string title;
  std::u16string url;
  std::uint32_t expires_on = 0;  // days since 1970-01-01 UTC
};

struct update_manifest {
  std::uint32_t version = 0;  // packed
  std::u16string url;         // installer address
  std::optional<update_promo> promo;
  std::optional<std::vector<language_entry>> language_packs;
  // The installer's path once the update check has downloaded it; empty otherwise.
  quarn::details::future<std::u16string> installer_download;

  update_manifest() = default;
  // Moving leaves the source's optional parts empty.
  update_manifest(update_manifest&& other) noexcept;
  update_manifest& operator=(update_manifest&& other) noexcept;
};

// Reads a manifest from a structured reader; failures raise nsm::details::load_exception.
void read_update_manifest(nsm::details::reader_context& ctx, update_manifest& manifest);
// Reads a manifest from its JSON text.
update_manifest read_update_manifest(std::string_view json_text);

}  // namespace vorn
