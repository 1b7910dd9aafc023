/*
 * Keeps a catalog's chain of string tables and answers text lookups from it. A new table is built
 * over the current one and swapped in atomically, so lookups read the table pointer without the
 * catalog's lock. The replaced table is retired instead of freed, because callers hold plain
 * references to its entries. Lookups by source text or literal try the corrections first while
 * that mode is on; a lookup by id goes straight to the tables. An extension's catalog starts on
 * the main catalog's table and stacks its own on top.
 */
#include "vorn/core/text/string_catalog.hpp"

#include <unordered_set>

#include "platform/base/module.hpp"
#include "platform/base/utf.hpp"
#include "vorn/core/text/builtin_strings.hpp"
#include "vorn/core/text/corrections.hpp"
#include "vorn/core/text/string_id.hpp"

namespace vorn {

std::size_t source_text_hash::operator()(const std::u16string& text) const noexcept {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const char16_t unit : text) {
    // The low byte goes in first whatever the machine's byte order: u"A" feeds 0x41, then 0x00.
    for (const std::uint8_t byte : {std::uint8_t(unit & 0xFF), std::uint8_t(unit >> 8)}) {
      hash ^= byte;
      hash *= 0x100000001B3ull;
    }
  }
  return std::size_t(hash);
}

// The export runs before the members are destroyed, so the corrections and the module name can
// still be read.
string_catalog::~string_catalog() { export_corrections(*this); }

std::shared_ptr<const details::LanguagePack> string_catalog::current_table() const { return current_.load(); }

void string_catalog::set_current_table(std::shared_ptr<const details::LanguagePack> table) {
  // The exchange gives the old pointer to one caller alone, so two threads replacing tables at
  // once each retire a different table.
  std::shared_ptr<const details::LanguagePack> old = current_.exchange(std::move(table));
  if (old) {
    std::lock_guard guard(retired_lock_);
    retired_.push_back(std::move(old));
  }
}

bool string_catalog::append_chain(std::shared_ptr<const details::LanguagePack> chain) {
  if (!chain) return false;
  std::unique_lock guard(lock);
  // This shared pointer keeps the chain alive while the raw pointers below walk it.
  const auto current = current_table();
  if (!current) return false;
  std::unordered_set<const details::LanguagePack*> own;
  const details::LanguagePack* bottom = current.get();
  // Ends with `bottom` on the last table: for a chain A, B it is B, and `own` holds both.
  for (const details::LanguagePack* t = bottom; t; t = t->next_in_chain()) {
    own.insert(t);
    bottom = t;
  }
  for (const details::LanguagePack* t = chain.get(); t; t = t->next_in_chain())
    if (own.count(t)) return false;  // linking would close a cycle
  return bottom->link_below(std::move(chain));
}

void string_catalog::add_correction(std::u16string_view source, std::u16string_view corrected) {
  std::unique_lock guard(lock);
  correction_entry& c = corrections[std::u16string(source)];
  c.text.assign(corrected);
  c.entry.text = c.text;  // the map's nodes do not move
  c.entry.id = string_id_of(source);
  c.entry.version = 0;
}

bool install_string_table(string_catalog& catalog, std::span<const std::uint8_t> block, bool check_magic,
                          std::shared_ptr<const void> owner) {
  if (block.data() == nullptr) return true;
  auto table = std::make_shared<details::LanguagePack>(catalog.current_table());
  // Parsing comes before publishing, so no other thread sees a half-read table. A block that fails
  // to parse still becomes the top table, and lookups fall through it.
  table->parse(block, check_magic, std::move(owner));
  catalog.set_current_table(std::move(table));
  return true;
}

bool install_string_table(string_catalog& catalog, const void* block, std::size_t size, bool check_magic,
                          std::shared_ptr<const void> owner) {
  return install_string_table(catalog, {static_cast<const std::uint8_t*>(block), block ? size : 0},
                              check_magic, std::move(owner));
}

namespace {

// The correction for `source` when the corrections mode is on, else null.
const string_entry* find_correction(const string_catalog& catalog, const std::u16string& source) {
  if (!catalog.corrections_active.load(std::memory_order_relaxed)) return nullptr;
  std::unique_lock guard(catalog.lock);
  if (catalog.corrections.empty()) return nullptr;
  // The match is exact, unlike that of ids, which fold case: a correction for "Save" is not found
  // under "save".
  const auto it = catalog.corrections.find(source);
  // The pointer is used after the lock is released; later insertions may rehash the map but do not
  // move its nodes.
  return it == catalog.corrections.end() ? nullptr : &it->second.entry;
}

}  // namespace

const string_entry& get_string(const string_catalog& catalog, std::uint32_t id) {
  return get_string(catalog.current_table().get(), id);
}

const string_entry& lookup_source_text(const string_catalog& catalog, std::u16string_view source) {
  // Testing the mode first spares the usual lookup the string copy.
  if (catalog.corrections_active.load(std::memory_order_relaxed))
    if (const string_entry* c = find_correction(catalog, std::u16string(source))) return *c;
  return get_string(catalog, string_id_of(source));
}

const string_entry& lookup_source_text_utf8(const string_catalog& catalog, std::string_view source) {
  if (catalog.corrections_active.load(std::memory_order_relaxed))
    if (const string_entry* c = find_correction(catalog, tess::utf8_to_utf16(source))) return *c;
  return get_string(catalog, string_id_of(source));
}

const string_entry& translate_literal(const string_catalog& catalog, const char* literal,
                                      std::size_t length) {
  if (catalog.corrections_active.load(std::memory_order_relaxed)) {
    std::u16string wide(length, u'\0');
    // Through unsigned char, byte 0xE4 becomes U+00E4; a signed char would give U+FFE4.
    for (std::size_t i = 0; i < length; ++i) wide[i] = char16_t(static_cast<unsigned char>(literal[i]));
    if (const string_entry* c = find_correction(catalog, wide)) return *c;
  }
  const auto table = catalog.current_table();
  // The cached lookup takes the table by reference, so an empty catalog has to be refused here.
  if (!table) throw no_string_exception();
  return lookup_literal_cached(*table, literal, length);
}

void init_extension_catalog(string_catalog& extension, string_catalog& main_catalog) {
  extension.set_current_table(main_catalog.current_table());
  // A plain pointer: the main catalog must outlive the extension's.
  extension.parent_catalog = &main_catalog;
  extension.module_record = main_catalog.module_record;
  extension.corrections_active = main_catalog.corrections_active.load();
}

void init_extension_catalog(string_catalog& extension, string_catalog& main_catalog, HMODULE module,
                            std::span<const std::uint8_t> pack_block, std::shared_ptr<const void> pack_owner,
                            WORD strings_resource_id) {
  init_extension_catalog(extension, main_catalog);
  extension.module_handle = module;
  char16_t path[4096];
  const DWORD n = GetModuleFileNameW(module, path, DWORD(std::size(path)));
  // A path that does not fit makes the call return the full buffer size, so n == 4096 counts as a
  // failure and the name stays empty.
  if (n > 0 && n < std::size(path))
    extension.module_file_name = tess::utf16_to_utf8(std::u16string_view(path, n));
  // The pack block only on top of the module's own table.
  const auto own = load_builtin_strings(module, strings_resource_id);
  if (own.data() == nullptr) return;
  // The order decides precedence: lookups try the pack's block, then the module's own table, then
  // the main program's.
  install_string_table(extension, own, true);
  install_string_table(extension, pack_block, false, std::move(pack_owner));
}

}  // namespace vorn
