// The settings search index: the stemmed words of every settings page, counted per page, built
// once per run on the thread pool. Each page is created in a hidden window on a pool thread (the
// index is its sheet, indexing), its window's texts are read, and the window is destroyed.
// A query stems its words the same way and ranks the pages by the summed counts of its stems.
//
//   start_search_index("de");     // collects the pages here, builds on the pool
//   await_search_index();         // blocks until the build has ended (at once when none ran)
//   auto titles = query_search_index(u"restore window");
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vintrop/settings_ui/search_words.hpp"
#include "vintrop/settings_ui/settings_page.hpp"

namespace quarn::details {
template <class T>
class shared_future_impl;
template <class T>
class future;
}  // namespace quarn::details

namespace vorn::settings {

// 64-bit FNV-1a over a stem's bytes.
struct stem_hash {
  std::size_t operator()(const std::string& stem) const noexcept;
};

class search_index final : public ISettingsSheet {
 public:
  search_index() = default;
  ~search_index();
  search_index(const search_index&) = delete;
  search_index& operator=(const search_index&) = delete;

  // Collects the pages on this thread, then builds on the pool (replacing an earlier build).
  void start(std::string language_code, page_source source = enumerate_pages);
  // Builds at once on this thread from texts already read: one list of texts per title.
  void build_from_texts(std::vector<std::u16string> titles,
                        const std::vector<std::vector<std::u16string>>& texts,
                        std::string_view language_code);
  // Blocks until the build has ended; returns at once when none was started or it has ended.
  void await();
  // Titles of the pages whose words match, best first; empty under three UTF-16 units. Only
  // after await().
  std::vector<std::u16string> query(std::u16string_view text) const;
  // The same with each page's score.
  std::vector<std::pair<std::u16string, std::int64_t>> ranked(std::u16string_view text) const;

  // What the build holds (after await()).
  const std::vector<std::u16string>& titles() const noexcept { return titles_; }
  std::int32_t count_of(const std::string& stem, std::size_t page) const;
  const search_language& language() const noexcept { return language_; }

  // ISettingsSheet: an indexing host that keeps nothing.
  bool is_indexing() override { return true; }
  void set_modified(ISettingsPage*, bool) override {}
  bool is_modified(ISettingsPage*) override { return false; }
  void press_ok() override {}

 private:
  quarn::details::future<void> build(std::vector<page_ptr> pages, std::string language_code);
  void harvest_all(std::vector<page_ptr>& pages);
  void harvest(ISettingsPage& page, std::size_t index) noexcept;
  void count_words(word_stemmer& stemmer, std::u16string_view text, std::size_t index);
  void self_check() const;

  search_language language_;
  std::vector<std::u16string> titles_;
  std::unordered_map<std::string, std::vector<std::int32_t>, stem_hash> words_;
  mutable std::shared_mutex words_lock_;
  std::mutex state_lock_;
  std::shared_ptr<quarn::details::shared_future_impl<void>> state_;
};

// The texts of a window as the index reads them: its own text, then per descendant by class.
std::vector<std::u16string> harvest_window_texts(HWND window);

// The process's index (freed at exit) and its three entry points.
search_index& process_search_index();
void start_search_index(std::string language_code);
void await_search_index();
std::vector<std::u16string> query_search_index(std::u16string_view text);

}  // namespace vorn::settings
