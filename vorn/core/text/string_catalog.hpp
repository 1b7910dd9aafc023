// The string catalog: the chain of string tables that every user-visible text is looked up in
// (by id, by source text, by literal), and the translator's corrections that take precedence
// over the tables while the corrections mode is on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/types.hpp"
#include "vorn/core/text/language_pack.hpp"

namespace vorn {

class mapped_language_pack;

// Handed to each extension at initialisation with the main program's catalog.
struct localization_module_record {
  std::unordered_map<const void*, const string_entry*> literal_map;  // unused by the main program
  // The holder of the mapped pack of the chosen language (null when none was chosen).
  const std::shared_ptr<const mapped_language_pack>* mapped_pack = nullptr;
};

// 64-bit FNV-1a over a text's UTF-16 units taken as little-endian bytes.
struct source_text_hash {
  std::size_t operator()(const std::u16string& text) const noexcept;
};

// A corrected text and the entry that presents it like a table entry.
struct correction_entry {
  std::u16string text;
  string_entry entry;
};

class string_catalog {
 public:
  string_catalog() = default;
  string_catalog(const string_catalog&) = delete;
  string_catalog& operator=(const string_catalog&) = delete;
  // Writes the corrections file (or hands the corrections to the parent catalog) first.
  ~string_catalog();

  // The newest table; tables replaced later stay alive as long as the catalog, so entries
  // handed out remain valid.
  std::shared_ptr<const details::LanguagePack> current_table() const;
  void set_current_table(std::shared_ptr<const details::LanguagePack> table);
  // Links `chain` below the bottom table of the current chain, under `lock`. Nothing is linked
  // (false) when the catalog has no table or a table of `chain` is already in the current chain.
  bool append_chain(std::shared_ptr<const details::LanguagePack> chain);

  // Records a corrected text for `source` (replacing an earlier one).
  void add_correction(std::u16string_view source, std::u16string_view corrected);

  localization_module_record* module_record = nullptr;
  string_catalog* parent_catalog = nullptr;  // an extension's catalog: the main program's
  HMODULE module_handle = nullptr;
  std::string module_file_name;            // the owning module's file name (corrections file)
  std::u16string corrections_file_prefix;  // put before the time stamp of the corrections file
  std::unordered_map<std::u16string, correction_entry, source_text_hash> corrections;
  std::vector<std::string> collected_module_blocks;  // UTF-8 blocks handed in by extensions
  mutable std::shared_mutex lock;                    // guards corrections and collected blocks
  bool builtin_table_installed = false;
  std::atomic<bool> corrections_active{false};

 private:
  std::atomic<std::shared_ptr<const details::LanguagePack>> current_;
  mutable std::mutex retired_lock_;
  std::vector<std::shared_ptr<const details::LanguagePack>> retired_;
};

// Puts a new table made from `block` on top of the current one; null installs nothing.
// Returns whether the catalog has a current table.
bool install_string_table(string_catalog& catalog, std::span<const std::uint8_t> block, bool check_magic,
                          std::shared_ptr<const void> owner = {});
bool install_string_table(string_catalog& catalog, const void* block, std::size_t size, bool check_magic,
                          std::shared_ptr<const void> owner = {});

// Lookups along the current chain; each throws no_string_exception when no table has the id.
const string_entry& get_string(const string_catalog& catalog, std::uint32_t id);
const string_entry& lookup_source_text(const string_catalog& catalog, std::u16string_view source);
const string_entry& lookup_source_text_utf8(const string_catalog& catalog, std::string_view source);
const string_entry& translate_literal(const string_catalog& catalog, const char* literal, std::size_t length);

// A narrow literal: corrections first, then the table's cache keyed by the literal's address.
template <std::size_t N>
const string_entry& translate_literal(const string_catalog& catalog, const char (&literal)[N]) {
  return translate_literal(catalog, literal, N - 1);
}

// An extension's catalog: starts on the main program's current table, with the main catalog as
// its parent and its corrections mode copied.
void init_extension_catalog(string_catalog& extension, string_catalog& main_catalog);
// The same, then installs the module's own "STRINGS" resource (magic checked) and its block from
// the mapped language pack (unchecked; may be empty), and names the catalog after the module.
void init_extension_catalog(string_catalog& extension, string_catalog& main_catalog, HMODULE module,
                            std::span<const std::uint8_t> pack_block, std::shared_ptr<const void> pack_owner,
                            WORD strings_resource_id = 129);

// The service through which an extension offers its catalog to the main program; the request is
// a `string_catalog**` (the offered catalog), nothing else is ever sent on this id.
inline constexpr std::uint32_t string_catalog_offer_request_id = 0xA488C01Au;
// Request of the service that replaces the main catalog's current table (its own id, so that no
// handler of the catalog offer ever reads a table pointer as a catalog).
inline constexpr std::uint32_t set_language_pack_request_id = 0x6E4B2F17u;
using set_language_pack_request = std::shared_ptr<const details::LanguagePack>;

}  // namespace vorn
