/*
 * Chooses the program's language at start-up and installs its texts in the catalog.
 * init_localization settles the pack folder, scans it and the program's own folder, sorts the
 * result into one list, maps the pack of the configured language and installs the built-in strings
 * followed by that pack's. The list, the mapped pack and the module record live in one static
 * state. Apart from get_installed_languages the functions here take no lock, so callers must hold
 * language_lists_lock() or run before other threads use the list.
 */
#include "vorn/core/text/localization.hpp"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "platform/base/user_folders.hpp"
#include "platform/base/utf.hpp"
#include "vorn/core/text/builtin_strings.hpp"
#include "vorn/core/text/format.hpp"

namespace vorn {
namespace {

using namespace ts_printf::literals;

struct localization_state {
  std::shared_mutex lists_lock;
  std::vector<language_entry> installed;
  std::shared_ptr<const mapped_language_pack> mapped;
  localization_module_record record;
};

localization_state& state() {
  static localization_state s;
  return s;
}

std::filesystem::path user_data_folder() {
  // Without a data folder this falls back to the temp folder variable and then to /tmp.
  if (auto data = tess::xdg_base_folder("XDG_DATA_HOME", ".local/share")) return *data;
  return tess::temp_folder_variable().value_or("/tmp");
}

std::filesystem::path to_path(std::u16string_view text) {
  return std::filesystem::path(tess::utf16_to_utf8(text));
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Compares the folders themselves and not their spelling, so a symbolic link to a folder counts
  // as the same one. An error, such as a missing folder, counts as different.
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Decimal digits only, within 32 bits.
bool parse_version(std::u16string_view text, std::uint32_t& version) {
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + std::uint64_t(c - u'0');
    // Testing after each digit keeps `value` within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow. 4294967295 is accepted and 4294967296 is not; `version` is left
    // unchanged on failure.
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  version = std::uint32_t(value);
  return true;
}

}  // namespace

language_entry language_entry_from_file(const std::filesystem::path& folder, std::u16string_view file_name) {
  std::vector<std::u16string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = file_name.find(u'.', start);
    parts.push_back(file_name.substr(start, dot == std::u16string_view::npos ? dot : dot - start));
    if (dot == std::u16string_view::npos) break;
    start = dot + 1;
  }
  // "de.Deutsch.12.lpack" splits into code, display name, version and extension. A further dot, as
  // in a display name, makes five parts and the file is refused. An entry with an empty
  // language_code tells the caller so.
  if (parts.size() != 4 || parts[3] != u"lpack") return {};
  language_entry e;
  e.language_code = parts[0];
  e.display_name = parts[1];
  if (!parse_version(parts[2], e.version)) return {};
  e.location = tess::utf8_to_utf16((folder / to_path(file_name)).string());
  return e;
}

std::vector<language_entry> scan_language_folder(const std::filesystem::path& folder) {
  std::vector<language_entry> result;
  std::error_code ec;
  // A missing or unreadable folder ends the loop through `ec` and gives the entries found so far,
  // possibly none. File type errors go to a separate variable so that one bad entry does not stop
  // the scan.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (!it->is_regular_file(type_error)) continue;  // folders and dangling links are no packs
    const std::string name = it->path().filename().string();
    // The pattern "*.lpack" matches the extension in any case; the entry check is exact.
    if (name.size() < 6 || !tess::ascii_iequals(std::string_view(name).substr(name.size() - 6), ".lpack"))
      continue;
    language_entry e = language_entry_from_file(folder, tess::utf8_to_utf16(name));
    if (!e.language_code.empty()) result.push_back(std::move(e));
  }
  return result;
}

void normalise_languages(std::vector<language_entry>& list, bool add_builtin) {
  // Puts the highest version of each language first, because std::unique keeps the first of a run:
  // of de 3 and de 5, 5 stays. With equal versions the stable sort keeps the entry that was listed
  // earlier.
  std::stable_sort(list.begin(), list.end(), [](const language_entry& a, const language_entry& b) {
    if (a.language_code != b.language_code) return a.language_code > b.language_code;
    return a.version > b.version;
  });
  list.erase(std::unique(list.begin(), list.end(),
                         [](const language_entry& a, const language_entry& b) {
                           return a.language_code == b.language_code;
                         }),
             list.end());
  // Added after duplicates are removed, so that it does not merge with an installed "en" pack. Its
  // empty location marks it as having no file.
  if (add_builtin) {
    language_entry english;
    english.display_name = u"English";
    english.language_code = u"en";
    list.push_back(std::move(english));
  }
  std::stable_sort(list.begin(), list.end(), [](const language_entry& a, const language_entry& b) {
    return a.language_code < b.language_code;
  });
}

std::shared_mutex& language_lists_lock() { return state().lists_lock; }

void list_languages(bool add_builtin) { normalise_languages(state().installed, add_builtin); }

std::vector<language_entry> get_installed_languages() {
  // The list is copied under the lock, so the caller can use the result without holding it.
  std::shared_lock lock(state().lists_lock);
  return state().installed;
}

// Returns a reference to the shared list, so the caller must hold the lock for as long as it
// reads.
const std::vector<language_entry>& installed_languages_locked() { return state().installed; }

void merge_language_entries(std::vector<language_entry> entries) {
  auto& installed = state().installed;
  // Appends without sorting or removing duplicates; list_languages has to run afterwards.
  installed.insert(installed.end(), std::make_move_iterator(entries.begin()),
                   std::make_move_iterator(entries.end()));
}

const std::shared_ptr<const mapped_language_pack>& mapped_pack_holder() { return state().mapped; }

std::span<const std::uint8_t> find_module_strings(std::string_view module_name) {
  const auto& pack = state().mapped;
  return pack ? pack->find_module_strings(module_name) : std::span<const std::uint8_t>();
}

localization_module_record& main_module_record() { return state().record; }

void init_localization(string_catalog& catalog, const std::filesystem::path& program_folder,
                       std::u16string_view product_name, localization_settings& settings,
                       std::span<const std::uint8_t> builtin_strings) {
  localization_state& s = state();
  // Root takes no folder from its settings that another user could change.
  if (!settings.language_pack_folder.empty() && ::geteuid() == 0 &&
      !tess::root_only_folder(to_path(settings.language_pack_folder)))
    settings.language_pack_folder.clear();
  if (settings.language_pack_folder.empty())
    settings.language_pack_folder =
        ts_printf::format(u"{}/QVX Software/{}/Localization/"_tsf,
                          tess::utf8_to_utf16(user_data_folder().string()), std::u16string(product_name));
  const std::filesystem::path user_folder = to_path(settings.language_pack_folder);
  const std::filesystem::path program_packs = program_folder / "Localization";
  std::error_code ec;
  // A failure is ignored, since scanning a folder that does not exist just gives no entries.
  std::filesystem::create_directories(user_folder, ec);

  s.installed = scan_language_folder(user_folder);
  // The user's folder is scanned first, so its pack wins over one of the same language and version
  // in the program folder.
  if (!same_folder(user_folder, program_packs)) merge_language_entries(scan_language_folder(program_packs));
  list_languages(true);

  // The first entry of the language wins: for "en" that is a pack file when one is installed
  // (the sort keeps it before the built-in entry), so its texts replace the built-in ones.
  const language_entry* chosen = nullptr;
  if (!settings.current_language.empty()) {
    const auto it = std::find_if(s.installed.begin(), s.installed.end(), [&](const language_entry& e) {
      return e.language_code == settings.current_language;
    });
    // `chosen` points into s.installed, which must not change until the last use of `chosen`
    // below.
    if (it != s.installed.end()) chosen = &*it;
  }
  s.mapped.reset();
  if (!chosen) {
    // An empty or unlisted language becomes "en" and no pack is opened.
    settings.current_language = u"en";
  } else if (!chosen->location.empty()) {
    s.mapped = mapped_language_pack::open(to_path(chosen->location));
  }
  // Points at the holder, not at the pack, so it is non-null for a chosen language even when no
  // file was mapped. Both the holder and the record are static and outlive this call.
  s.record.mapped_pack = chosen ? &s.mapped : nullptr;
  catalog.module_record = &s.record;
  catalog.parent_catalog = nullptr;

  const auto pack_block = find_module_strings(main_module_name);
  // Tests the pointer and not the size: without built-in strings the pack's texts are not
  // installed either.
  if (builtin_strings.data() != nullptr) {
    catalog.builtin_table_installed = install_string_table(catalog, builtin_strings, true);
    // Installed after the built-in table so that English lies below it as the fallback. Passing
    // s.mapped as owner keeps the mapping alive for the texts that point into it, even if the
    // holder is reset later.
    install_string_table(catalog, pack_block, false, s.mapped);
  } else {
    catalog.builtin_table_installed = false;
  }
}

void init_localization(string_catalog& catalog, const std::filesystem::path& program_folder,
                       std::u16string_view product_name, localization_settings& settings) {
  init_localization(catalog, program_folder, product_name, settings, load_builtin_strings(nullptr));
}

}  // namespace vorn
