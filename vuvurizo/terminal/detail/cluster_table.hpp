// Characters with the combining marks that follow them, kept out of the cells: a cell names one
// by a number from `terminal_cell::first_cluster` on, so that cells stay two words and lines
// without marks take nothing more. Equal clusters share a number. The table holds at most
// `capacity`; its owner frees those that no cell names any more.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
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
    std::u32string key(chars);
    if (const auto found = numbers_.find(key); found != numbers_.end()) return found->second;
    size_t slot = entries_.size();
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else if (entries_.size() < capacity) {
      entries_.emplace_back();
    } else {
      return chars[0];
    }
    const char32_t ch = terminal_cell::first_cluster + static_cast<char32_t>(slot);
    entries_[slot] = key;
    numbers_.emplace(std::move(key), ch);
    return ch;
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
      numbers_.erase(entries_[slot]);
      entries_[slot].clear();
      free_.push_back(slot);
    }
  }

  void clear() {
    entries_.clear();
    numbers_.clear();
    free_.clear();
  }

 private:
  std::vector<std::u32string> entries_;  // by number less `first_cluster`; empty when free
  std::unordered_map<std::u32string, char32_t> numbers_;
  std::vector<size_t> free_;
};

}  // namespace vuvurizo::detail
