// Characters with the combining marks that follow them, kept out of the cells: a cell names one
// by a number from `terminal_cell::first_cluster` on, so that cells stay two words and lines
// without marks take nothing more. Equal clusters share a number. The table holds at most
// `capacity`; its owner frees those that no cell names any more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vuvurizo/terminal/terminal_cell.hpp"

namespace vuvurizo::detail {

class cluster_table {
 public:
  static constexpr size_t capacity = size_t{1} << 16;

  size_t size() const { return entries_.size(); }  // numbers handed out, freed ones included
  bool full() const { return free_.empty() && entries_.size() >= capacity; }

  // The cell character for a character and the marks after it (at most
  // `terminal_cell::most_characters` are kept): the character alone when it has no marks or the
  // table is full.
  char32_t add(std::u32string_view chars) {
    chars = chars.substr(0, terminal_cell::most_characters);
    if (chars.size() < 2) return chars.empty() ? 0 : chars[0];
    const uint32_t hash = hash_of(chars);
    const size_t at = probe(chars, hash);
    if (index_[at].number != 0)
      return terminal_cell::first_cluster + static_cast<char32_t>(index_[at].number - 1);
    size_t slot = entries_.size();
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else if (entries_.size() < capacity) {
      entries_.emplace_back();
    } else {
      return chars[0];
    }
    entries_[slot] = chars;
    index_[at] = {static_cast<uint32_t>(slot + 1), hash};
    if (++indexed_ * 2 > index_.size()) reindex(index_.size() * 2);
    return terminal_cell::first_cluster + static_cast<char32_t>(slot);
  }

  // The characters a cell character stands for: itself, or the cluster it names (U+FFFD for a
  // number not handed out).
  std::u32string_view characters(const char32_t& ch) const {
    if (ch < terminal_cell::first_cluster) return {&ch, 1};
    const size_t slot = ch - terminal_cell::first_cluster;
    if (slot >= entries_.size() || entries_[slot].empty()) return U"\uFFFD";
    return entries_[slot];
  }
  bool names(char32_t ch) const {
    const size_t slot = ch - terminal_cell::first_cluster;
    return ch < terminal_cell::first_cluster || (slot < entries_.size() && !entries_[slot].empty());
  }

  // Frees the numbers of the clusters that `used` (by number less `first_cluster`) leaves false.
  void keep_only(const std::vector<bool>& used) {
    for (size_t slot = 0; slot < entries_.size(); ++slot) {
      if (entries_[slot].empty() || (slot < used.size() && used[slot])) continue;
      entries_[slot].clear();
      free_.push_back(slot);
    }
    reindex(index_.size());
  }

  void clear() {
    entries_.clear();
    free_.clear();
    reindex(first_index_size);
  }

  // Whether every cluster kept is found under its own characters, and nothing else is.
  bool self_check() const {
    size_t kept = 0;
    for (size_t slot = 0; slot < entries_.size(); ++slot) {
      if (entries_[slot].empty()) continue;
      ++kept;
      if (index_[probe(entries_[slot], hash_of(entries_[slot]))].number != slot + 1) return false;
    }
    return kept == indexed_ && kept + free_.size() == entries_.size();
  }

 private:
  // Open addressing with linear probing, at most half full: a lookup reads one bucket, mostly, and
  // the cluster it names only when the hashes agree.
  struct bucket {
    uint32_t number = 0;  // the slot plus one; 0 when empty
    uint32_t hash = 0;
  };
  static constexpr size_t first_index_size = 64;

  static uint32_t hash_of(std::u32string_view chars) {
    uint64_t h = 0;
    for (const char32_t ch : chars) h = (h ^ ch) * 0x9E3779B97F4A7C15u;
    return static_cast<uint32_t>(h >> 32);
  }
  // The bucket that holds `chars`, or the empty one where they go.
  size_t probe(std::u32string_view chars, uint32_t hash) const {
    size_t at = hash & (index_.size() - 1);
    for (; index_[at].number != 0; at = (at + 1) & (index_.size() - 1))
      if (index_[at].hash == hash && entries_[index_[at].number - 1] == chars) break;
    return at;
  }
  void reindex(size_t buckets) {
    index_.assign(buckets, bucket{});
    indexed_ = 0;
    for (size_t slot = 0; slot < entries_.size(); ++slot) {
      if (entries_[slot].empty()) continue;
      const uint32_t hash = hash_of(entries_[slot]);
      index_[probe(entries_[slot], hash)] = {static_cast<uint32_t>(slot + 1), hash};
      ++indexed_;
    }
  }

  std::vector<std::u32string> entries_;  // by number less `first_cluster`; empty when free
  std::vector<bucket> index_ = std::vector<bucket>(first_index_size);
  size_t indexed_ = 0;
  std::vector<size_t> free_;
};

}  // namespace vuvurizo::detail
