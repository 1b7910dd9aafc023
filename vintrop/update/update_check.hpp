// The update check: fetches the update manifest, downloads a newer installer in the background,
// asks whether to upgrade and on consent hands the program over to the installer. It also
// publishes the manifest's promotion and online language packs, offers updates of installed
// packs and suggests a pack for the user's locale. Runs as a coroutine; questions are asked on
// the UI thread through the owner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"
#include "vintrop/update/update_owner.hpp"
#include "vorn/core/net/update_manifest.hpp"
#include "vorn/core/text/localization.hpp"

namespace vintrop::update {

struct update_check_settings {
  std::u16string manifest_address;
  vorn::version_parts program_version;         // program_version()
  std::vector<std::uint8_t> installer_key;     // load_installer_key()
  std::filesystem::path download_folder;       // where the installer's private folder is made
  std::filesystem::path language_pack_folder;  // the setting "languagePackFolder"
  std::u16string locale_name;                  // user_locale_name()
};

// The whole check. Errors of the HTTP client and HRESULT errors end it silently; cancellation
// and other errors (a manifest that does not read) stay in the future. A failure after the user
// agreed to upgrade is shown, and the program keeps running. The owner outlives the check (the
// main window waits for the check's future before it goes).
quarn::details::future<> update_check(update_owner& owner, update_check_settings settings);

// Whether `candidate` is newer than `program`, comparing major, minor, build and revision in turn.
bool is_newer(const vorn::version_parts& candidate, const vorn::version_parts& program) noexcept;

// The manifest at `address`; when it names a newer version with an https installer address, its
// installer download has been started (download_installer).
quarn::details::future<vorn::update_manifest> fetch_update_manifest(
    std::u16string address, vorn::version_parts program, quarn::details::cancellation_source cancel,
    std::filesystem::path download_folder, std::vector<std::uint8_t> installer_key);

// One line of the language pack updates question: the pack's name in bold and its version.
std::u16string format_packed_version(const vorn::language_entry& entry, const vorn::string_catalog* catalog);

// Suggests a downloadable pack for the locale ("pt-BR"), else for its language ("pt"), unless the
// Language page has already refreshed the online list.
quarn::details::future<> offer_language_pack(update_owner& owner, std::u16string locale_name);
// Offers the first pack of `list` whose code is exactly `name`; true when there was one.
quarn::details::future<bool> suggest_language_pack(update_owner& owner,
                                                   std::vector<vorn::language_entry> list,
                                                   std::u16string name);

}  // namespace vintrop::update
