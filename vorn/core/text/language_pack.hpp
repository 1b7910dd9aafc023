// One string table of the catalog (`vorn::details::LanguagePack`): the entries read from one
// string block, hashed by id, on top of a parent table. Lookups walk the chain of parents, so a
// translation's missing texts fall back to the English table at the bottom.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <locale>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorn {

// One text of the catalog: its main text and, for multi-form entries, its variants by index
// (0 menu form, 1 description, ...). Texts point into the block; they are not copied.
struct string_entry {
  const string_entry* next = nullptr;  // next entry of the same bucket
  std::u16string_view text;
  std::vector<std::u16string_view> variants;  // by index; an index without a text is empty
  std::uint32_t id = 0;
  std::uint32_t version = 0;  // 30 bits

  // The variant at `index`, or an empty text.
  std::u16string_view variant(std::size_t index) const noexcept {
    return index < variants.size() ? variants[index] : std::u16string_view();
  }
};

// Thrown when no table of the chain has an id.
class no_string_exception : public std::runtime_error {
 public:
  no_string_exception() : std::runtime_error("string not found") {}
};

namespace details {

class LanguagePack {
 public:
  explicit LanguagePack(std::shared_ptr<const LanguagePack> parent) : parent_(std::move(parent)) {}
  LanguagePack(const LanguagePack&) = delete;
  LanguagePack& operator=(const LanguagePack&) = delete;

  // Reads a string block (magic checked when asked). `owner` keeps the block's bytes alive
  // for the table's life. A broken block leaves the table empty, so every lookup falls
  // through to the parent. An entry is dropped when the parent chain has its id with another
  // version (an outdated translation) or when its format items do not fit the text it
  // translates; the first of two entries with one id wins.
  void parse(std::span<const std::uint8_t> block, bool check_magic, std::shared_ptr<const void> owner = {});

  const std::shared_ptr<const LanguagePack>& parent() const noexcept { return parent_; }
  // The next table a lookup walks to: the parent, or below the bottom table a linked chain.
  const LanguagePack* next_in_chain() const noexcept {
    return parent_ ? parent_.get() : linked_below_.load(std::memory_order_acquire);
  }
  // Links `chain` below this table once; false when the table has a parent or a linked chain.
  // Callers serialise links (the catalog's lock); lookups may walk meanwhile.
  bool link_below(std::shared_ptr<const LanguagePack> chain) const;
  bool table_built() const noexcept { return table_built_; }
  std::size_t entry_count() const noexcept { return entries_.size(); }
  const std::string& language_code() const noexcept { return language_code_; }
  const std::locale& locale() const noexcept { return locale_; }

  // The entry with `id` in this table only, or null.
  const string_entry* find_own(std::uint32_t id) const noexcept;

  // Literal cache: entry for a literal's address (shared lock to look up, exclusive to add).
  const string_entry* cached_literal(const void* address) const;
  const string_entry* cache_literal(const void* address, const string_entry* entry) const;

  // Debug self-check: every entry sits in the bucket of its id, once, and ids are unique.
  bool check_invariants() const;

 private:
  std::u16string_view text_at(std::span<const std::uint8_t> block, std::uint32_t offset,
                              std::uint16_t length);

  std::shared_ptr<const LanguagePack> parent_;
  mutable std::shared_ptr<const LanguagePack> linked_owner_;  // written once, before linked_below_
  mutable std::atomic<const LanguagePack*> linked_below_{nullptr};
  std::vector<string_entry> entries_;
  std::vector<const string_entry*> buckets_;
  bool table_built_ = false;
  std::locale locale_;
  std::string language_code_;
  std::shared_ptr<const void> owner_;
  std::deque<std::u16string> copies_;  // texts of a block whose UTF-16 data is not aligned
  mutable std::unordered_map<const void*, const string_entry*> literal_cache_;
  mutable std::shared_mutex lock_;
};

}  // namespace details

// Walks `table` and its parents; the entry or null.
const string_entry* find_in_parent_packs(const details::LanguagePack* table, std::uint32_t id) noexcept;
// Like find_in_parent_packs; throws no_string_exception when no table has the id.
const string_entry& get_string(const details::LanguagePack* table, std::uint32_t id);
// The entry of a narrow literal, cached by the literal's address in `table`.
const string_entry& lookup_literal_cached(const details::LanguagePack& table, const char* literal,
                                          std::size_t length);

}  // namespace vorn
