// Language packs on disk: discovery of "*.lpack" files in the per-user and the program's
// "Localization" folders, the process-wide list of installed languages, and the start-up that
// installs the built-in table and the chosen pack's block into the main string catalog.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/text/language_pack_file.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vorn {

struct translator_credit {
  std::u16string name;
  std::optional<std::u16string> email;
};

// One language, installed or downloadable.
struct language_entry {
  std::u16string display_name;
  std::u16string language_code;
  std::uint32_t version = 0;
  std::uint32_t min_client_version = 0;  // 0 for installed packs
  std::u16string location;               // pack path, or download address
  std::vector<translator_credit> credits;
};

// The main program's module name, whose block a pack holds for the shell.
inline constexpr std::string_view main_module_name = "vintrop.exe";

// An entry from a pack file name "<code>.<display name>.<version>.lpack" (exactly four parts,
// the last "lpack" case-sensitively, the version decimal digits within 32 bits); an entry with an
// empty code when the name does not fit.
language_entry language_entry_from_file(const std::filesystem::path& folder, std::u16string_view file_name);

// The entries of all fitting "*.lpack" files of a folder (none when it cannot be read); folders
// and links that lead nowhere are skipped.
std::vector<language_entry> scan_language_folder(const std::filesystem::path& folder);

// Keeps the highest version of each code, adds the built-in English entry when asked, and
// sorts by code.
void normalise_languages(std::vector<language_entry>& list, bool add_builtin);

// Process-wide lists of languages, guarded by language_lists_lock().
std::shared_mutex& language_lists_lock();
// list_languages: normalises the installed list; the caller holds the lock exclusively.
void list_languages(bool add_builtin);
std::vector<language_entry> get_installed_languages();
// The installed list itself; the caller holds language_lists_lock().
const std::vector<language_entry>& installed_languages_locked();
void merge_language_entries(std::vector<language_entry> entries);

// The two settings values that the start-up reads and may change.
struct localization_settings {
  std::u16string current_language;      // "currentLanguage"
  std::u16string language_pack_folder;  // "languagePackFolder" (per-user pack folder)
};

// The pack mapped at start-up (null when none), and the holder the module record points at.
const std::shared_ptr<const mapped_language_pack>& mapped_pack_holder();
// The block of a module in the mapped pack; an empty span when no pack is mapped or it has none.
std::span<const std::uint8_t> find_module_strings(std::string_view module_name);

// The module record handed to extensions with the main catalog.
localization_module_record& main_module_record();

// Start-up: fills the per-user folder setting when empty (under the user's data folder),
// scans both folders, chooses and maps the current language's pack (falling back to "en"),
// then installs `builtin_strings` (the "STRINGS" resource, magic checked) and the pack's block
// for the main program into `catalog`.
void init_localization(string_catalog& catalog, const std::filesystem::path& program_folder,
                       std::u16string_view product_name, localization_settings& settings,
                       std::span<const std::uint8_t> builtin_strings);
// The same with the program's own "STRINGS" resource as the built-in table.
void init_localization(string_catalog& catalog, const std::filesystem::path& program_folder,
                       std::u16string_view product_name, localization_settings& settings);

}  // namespace vorn
