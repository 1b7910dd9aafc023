/*
 * Turns a parsed string block into a hash table of entries and answers id lookups by walking from
 * table to table. parse fills entries_ and buckets_ without a lock, so it has to finish before
 * other threads look anything up. After that, lookups read both without locking, while the literal
 * cache has its own lock and the link below the bottom table is an atomic pointer. get_string and
 * uncached literal lookups go through find_in_parent_packs, which asks find_own of one table after
 * another.
 */
#include "vorn/core/text/language_pack.hpp"

#include <bit>
#include <cassert>
#include <cstring>
#include <mutex>

#include "vorn/core/text/string_id.hpp"
#include "vorn/core/text/strings_block.hpp"
#include "vorn/core/text/translation_check.hpp"

static_assert(std::endian::native == std::endian::little, "string blocks are read in place as UTF-16LE");

namespace vorn {
namespace details {
namespace {

std::locale locale_named(const std::string& name) {
  try {
    return std::locale(name);
  } catch (const std::runtime_error&) {
    // std::locale throws for a name the system does not know; the table then takes the program's
    // global locale and still loads.
    return std::locale();
  }
}

// Whether every text of `translated` fits the corresponding text of `source`.
bool entry_fits(const string_entry& source, const string_entry& translated) {
  if (!translation_fits(source.text, translated.text)) return false;
  // A variant the source lacks is compared with an empty text, which variant(i) returns past the
  // end. Source variants beyond the translation's last index are not compared.
  for (std::size_t i = 0; i < translated.variants.size(); ++i)
    if (!translation_fits(source.variant(i), translated.variants[i])) return false;
  return true;
}

}  // namespace

std::u16string_view LanguagePack::text_at(std::span<const std::uint8_t> block, std::uint32_t offset,
                                          std::uint16_t length) {
  // `offset` counts bytes and `length` counts UTF-16 units. There is no range check here, so both
  // must come from parsing this same block.
  const std::uint8_t* p = block.data() + offset;
  if (reinterpret_cast<std::uintptr_t>(p) % alignof(char16_t) == 0)
    return {reinterpret_cast<const char16_t*>(p), length};
  // A deque keeps its elements in place when it grows at the end, so views into earlier copies
  // stay valid even for short strings stored inside the string object.
  std::u16string& copy = copies_.emplace_back(length, u'\0');
  std::memcpy(copy.data(), p, std::size_t(length) * 2);
  return copy;
}

void LanguagePack::parse(std::span<const std::uint8_t> block, bool check_magic,
                         std::shared_ptr<const void> owner) {
  auto parsed = parse_strings_block(block, check_magic);
  if (!parsed) return;
  owner_ = std::move(owner);
  locale_ = locale_named(parsed->locale_name);
  language_code_ = std::move(parsed->language_code);
  const std::size_t n = parsed->entries.size();
  // table_built_ stays false here, which keeps find_own from taking a remainder by zero buckets.
  if (n == 0) return;

  entries_.reserve(n);
  for (const block_entry& e : parsed->entries) {
    string_entry entry;
    entry.id = e.id;
    entry.version = e.version;
    if (!e.has_variants) {
      entry.text = text_at(block, e.text.offset, e.text.length);
    } else {
      for (const auto& [index, text] : e.variants) {
        // Indexes may arrive with gaps: index 3 in an empty vector makes the size 4 and leaves 0
        // to 2 empty.
        if (std::size_t(index) >= entry.variants.size()) entry.variants.resize(std::size_t(index) + 1);
        entry.variants[std::size_t(index)] = text_at(block, text.offset, text.length);
      }
      if (!entry.variants.empty()) entry.text = entry.variants[0];
    }
    if (const string_entry* below = find_in_parent_packs(parent_.get(), entry.id)) {
      // An id that no table below has is kept without these checks.
      if (below->version != entry.version || !entry_fits(*below, entry)) continue;
    }
    entries_.push_back(std::move(entry));
  }

  buckets_.assign(n, nullptr);
  std::vector<string_entry> kept;
  // buckets_ and `next` point into `kept`, so it must not reallocate while it is being filled.
  kept.reserve(entries_.size());
  for (string_entry& entry : entries_) {
    // With n = 4, ids 5, 9 and 5 all fall in bucket 1: 5 goes in, 9 goes in front of it, and the
    // second 5 is dropped.
    const string_entry* head = buckets_[entry.id % n];
    bool duplicate = false;
    for (const string_entry* e = head; e; e = e->next) duplicate |= (e->id == entry.id);
    if (duplicate) continue;
    kept.push_back(std::move(entry));
    kept.back().next = head;
    buckets_[kept.back().id % n] = &kept.back();
  }
  entries_ = std::move(kept);  // the vector's buffer moves with it; pointers stay valid
  table_built_ = true;
  assert(check_invariants());
}

const string_entry* LanguagePack::find_own(std::uint32_t id) const noexcept {
  if (!table_built_) return nullptr;
  for (const string_entry* e = buckets_[id % buckets_.size()]; e; e = e->next)
    if (e->id == id) return e;
  return nullptr;
}

const string_entry* LanguagePack::cached_literal(const void* address) const {
  std::shared_lock lock(lock_);
  const auto it = literal_cache_.find(address);
  return it == literal_cache_.end() ? nullptr : it->second;
}

const string_entry* LanguagePack::cache_literal(const void* address, const string_entry* entry) const {
  std::unique_lock lock(lock_);
  return literal_cache_.emplace(address, entry).first->second;  // an entry stored meanwhile stays
}

bool LanguagePack::check_invariants() const {
  if (!table_built_) return entries_.empty();
  std::size_t linked = 0;
  for (std::size_t b = 0; b < buckets_.size(); ++b) {
    for (const string_entry* e = buckets_[b]; e; e = e->next) {
      if (e->id % buckets_.size() != b) return false;
      if (e < entries_.data() || e >= entries_.data() + entries_.size()) return false;
      // Comparing within one bucket is enough, since equal ids share a bucket.
      for (const string_entry* f = e->next; f; f = f->next)
        if (f->id == e->id) return false;
      ++linked;
    }
  }
  return linked == entries_.size() && buckets_.size() >= entries_.size();
}

bool LanguagePack::link_below(std::shared_ptr<const LanguagePack> chain) const {
  if (!chain || parent_ || linked_below_.load(std::memory_order_relaxed)) return false;
  // The owner is set before the pointer is published. The release store pairs with the acquire
  // load in next_in_chain, so a lookup that sees the pointer also sees the finished chain.
  linked_owner_ = std::move(chain);
  linked_below_.store(linked_owner_.get(), std::memory_order_release);
  return true;
}

}  // namespace details

const string_entry* find_in_parent_packs(const details::LanguagePack* table, std::uint32_t id) noexcept {
  for (; table; table = table->next_in_chain())
    if (const string_entry* e = table->find_own(id)) return e;
  return nullptr;
}

const string_entry& get_string(const details::LanguagePack* table, std::uint32_t id) {
  if (const string_entry* e = find_in_parent_packs(table, id)) return *e;
  throw no_string_exception();
}

const string_entry& lookup_literal_cached(const details::LanguagePack& table, const char* literal,
                                          std::size_t length) {
  // The key is the address, not the characters, so the text there must not change during the
  // table's life; a reused buffer would get the earlier text's entry.
  if (const string_entry* e = table.cached_literal(literal)) return *e;
  // A miss throws before anything is cached, so a text that link_below makes available later can
  // still be found.
  const string_entry& found = get_string(&table, string_id_of(std::string_view(literal, length)));
  return *table.cache_literal(literal, &found);
}

}  // namespace vorn
