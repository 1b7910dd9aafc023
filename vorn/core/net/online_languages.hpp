// Language packs offered online: the list of downloadable languages taken from the update
// manifest, which installed languages have newer packs, and downloads of chosen packs into
// the per-user pack folder, which add them to the installed list. Both lists are guarded by
// language_lists_lock().
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"
#include "vorn/core/net/update_manifest.hpp"
#include "vorn/core/text/localization.hpp"

namespace vorn {

// Largest language pack file accepted from a download.
inline constexpr std::uint64_t max_language_pack_size = 64u << 20;

// What one download request shares: its cancellation and the per-user pack folder (the
// setting "languagePackFolder").
struct language_download_context {
  quarn::details::cancellation_source cancel;
  std::filesystem::path pack_folder;
};

// The program version as a number comparable with a manifest entry's client version.
constexpr std::uint32_t program_version_number(std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                                               std::uint32_t revision) noexcept {
  return pack_version({major, minor, build, revision});
}

// Rebuilds the downloadable list from the manifest's packs that fit `program_version`:
// languages not installed become downloadable; the returned entries are newer packs of
// installed languages. A manifest without packs changes nothing and returns nothing.
std::vector<language_entry> set_online_languages(const update_manifest& manifest,
                                                 std::uint32_t program_version);
// A copy of the downloadable list.
std::vector<language_entry> get_online_languages();

// Downloads one pack into the context's folder and appends it to the installed list. The pack
// is written under a temporary name, checked (size, pack format) and only then renamed to
// "<code>.<name>.<version>.lpack"; codes and names that cannot form a safe file name are refused.
quarn::details::future<> start_language_pack_download(std::shared_ptr<language_download_context> context,
                                                      language_entry entry);
// Downloads the packs concurrently; completes when all have ended and the installed list is
// normalised, or fails with the first failure (the packs that did download stay installed).
quarn::details::future<> start_language_list_refresh(std::vector<language_entry> entries,
                                                     std::shared_ptr<language_download_context> context);

}  // namespace vorn
