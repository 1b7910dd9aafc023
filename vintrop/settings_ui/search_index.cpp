/*
 * Builds and queries a word index over the settings pages. The start call gathers the pages on the
 * calling thread and launches build, which moves to the thread pool, fixes the titles and the
 * language, and has the pages harvested, on several threads where that pays. Each harvest creates
 * a page in a hidden window, reads its control texts and counts their stems in words_. A page's
 * position in titles_ is also its position in every count list. Queries read the results without a
 * lock, so await must come first and no build may run beside them.
 */
#include "vintrop/settings_ui/search_index.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <system_error>
#include <thread>

#include "platform/base/hresult.hpp"
#include "platform/base/threadpool.hpp"
#include "platform/base/utf.hpp"
#include "platform/comctl/list_view.hpp"
#include "platform/comctl/tree_view.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/window/windows.hpp"
#include "quarn/future.hpp"
#include "quarn/shared_future.hpp"
#include "quarn/thread_pool.hpp"
#include "vintrop/settings_ui/search_words.hpp"

namespace vorn::settings {

namespace {

constexpr const char16_t* hidden_host_class = u"b7523e2c-11db-430f-943c-59ce1e0450d4";

std::u16string text_of(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::u16string text(std::size_t(length) + 1, u'\0');
  // The reported length can exceed what is really copied, so the string is cut to the copied
  // count; the extra unit in the buffer is for the terminating zero.
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(std::size_t(std::max(got, 0)));
  return text;
}

void push_text(std::vector<std::u16string>& out, std::u16string text) {
  if (!text.empty()) out.push_back(std::move(text));
}

void list_box_texts(HWND list, std::vector<std::u16string>& out) {
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  // A failed count is negative, so the loop does not run; an item whose length or text cannot be
  // read is skipped and the rest still count.
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0);
    if (length < 0) continue;
    std::u16string text(std::size_t(length) + 1, u'\0');
    const LRESULT got = SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()));
    if (got < 0) continue;
    text.resize(std::size_t(std::min(got, length)));
    push_text(out, std::move(text));
  }
}

void combo_box_texts(HWND combo, std::vector<std::u16string>& out) {
  // The combo's own text comes before its entries, so an entry that is currently shown can be
  // pushed twice.
  push_text(out, text_of(combo));
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(i), 0);
    if (length < 0) continue;
    std::u16string text(std::size_t(length) + 1, u'\0');
    const LRESULT got = SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()));
    if (got < 0) continue;
    text.resize(std::size_t(std::min(got, length)));
    push_text(out, std::move(text));
  }
}

void list_view_texts(HWND list, std::vector<std::u16string>& out) {
  const LRESULT count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    std::size_t size = 256;
    std::u16string text;
    for (;;) {
      text.assign(size, u'\0');
      LVITEMW item{};
      item.iSubItem = 0;
      item.pszText = text.data();
      item.cchTextMax = int(size);
      const LRESULT got = SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
      if (got < 0) {
        text.clear();
        break;
      }
      // The message returns only the number of units copied, so a full buffer may mean a cut text.
      // A text of 255 units fills the first buffer of 256 and is read again with 512, where 255 <
      // 511 accepts it. Doubling stops at 1048576 units, and whatever fitted by then is kept.
      if (std::size_t(got) < size - 1 || size >= (std::size_t(1) << 20)) {
        text.resize(std::min(std::size_t(got), size));
        break;
      }
      size *= 2;
    }
    push_text(out, std::move(text));
  }
}

// Walks siblings in the loop and children by recursion, so the depth of the calls follows the
// depth of the tree, not its width. A null item, as from an empty tree, ends at once. Item texts
// are read up to 259 units.
void tree_view_texts(HWND tree, HTREEITEM item, std::vector<std::u16string>& out) {
  while (item != nullptr) {
    char16_t buffer[260]{};
    TVITEMW record;
    record.mask = TVIF_TEXT | TVIF_HANDLE;
    record.hItem = item;
    record.pszText = buffer;
    record.cchTextMax = 260;
    if (SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record)) != 0)
      push_text(out, std::u16string(record.pszText != nullptr ? record.pszText : u""));
    const auto child = reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
    tree_view_texts(tree, child, out);
    item = reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
  }
}

void harvest_descendants(HWND window, std::vector<std::u16string>& out);

void harvest_child(HWND child, std::vector<std::u16string>& out) {
  char16_t name[261]{};
  const UINT length = RealGetWindowClassW(child, name, 260);
  if (length == 0) return;
  // Upper case makes the comparisons below independent of how a class name was spelled at
  // registration.
  const std::u16string cls =
      tess::ascii_to_upper(std::u16string_view(name, std::min<std::size_t>(length, 260)));
  if (cls == u"STATIC" || cls == u"BUTTON") {
    push_text(out, text_of(child));
  } else if (cls == u"LISTBOX") {
    list_box_texts(child, out);
  } else if (cls == u"SYSLISTVIEW32") {
    list_view_texts(child, out);
  } else if (cls == u"SYSTREEVIEW32") {
    tree_view_texts(child, reinterpret_cast<HTREEITEM>(SendMessageW(child, TVM_GETNEXTITEM, TVGN_ROOT, 0)),
                    out);
  } else if (cls == u"COMBOBOX" || cls == u"COMBOBOXEX32") {
    combo_box_texts(child, out);
  } else {
    push_text(out, text_of(child));
    harvest_descendants(child, out);
  }
}

void harvest_descendants(HWND window, std::vector<std::u16string>& out) {
  std::vector<HWND> children;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM lp) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) harvest_child(child, out);
}

void register_hidden_host_class() {
  WNDCLASSEXW wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &DefWindowProcW;
  wc.lpszClassName = hidden_host_class;
  if (RegisterClassExW(&wc) == 0) {
    const DWORD error = GetLastError();
    // Every harvested page calls this, possibly on several threads at once, so finding the class
    // already registered counts as success. Any other error throws and ends up in harvest's catch,
    // leaving that page uncounted.
    if (error != ERROR_CLASS_ALREADY_EXISTS)
      throw std::system_error(int(error), std::system_category(), "RegisterClassEx failed");
  }
}

// Takes the state by value so that it stays alive for the whole wait, and swallows a build's
// exception so that await, which the destructor also calls, sees a failed build simply as an ended
// one.
quarn::details::future<void> wait_for_build(std::shared_ptr<quarn::details::shared_future_impl<void>> state) {
  try {
    co_await *state;
  } catch (...) {
  }
}

}  // namespace

std::size_t stem_hash::operator()(const std::string& stem) const noexcept {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const char c : stem) {
    // The cast keeps bytes from 0x80 up at 128 to 255 even where char is signed, so no sign bits
    // spill into the hash.
    h ^= std::uint8_t(c);
    h *= 0x100000001B3ull;
  }
  return std::size_t(h);
}

std::vector<std::u16string> harvest_window_texts(HWND window) {
  std::vector<std::u16string> out;
  push_text(out, text_of(window));
  harvest_descendants(window, out);
  return out;
}

// A running build writes to this object's members, so they must not go away before it ends.
search_index::~search_index() { await(); }

void search_index::start(std::string language_code, page_source source) {
  // An earlier build must end first, or its counts would mix with the new ones in words_.
  await();
  std::vector<page_ptr> pages;
  if (source)
    source([&pages](page_ptr page) {
      // Null pages are dropped here because build and harvest dereference every page without a
      // test.
      if (page) pages.push_back(std::move(page));
    });
  auto state = std::make_shared<quarn::details::shared_future_impl<void>>(
      build(std::move(pages), std::move(language_code)));
  std::lock_guard lock(state_lock_);
  state_ = std::move(state);
}

quarn::details::future<void> search_index::build(std::vector<page_ptr> pages, std::string language_code) {
  co_await quarn::details::resume_on_thread_pool{};
  std::vector<std::u16string> titles;
  titles.reserve(pages.size());
  for (auto& page : pages) titles.push_back(page->get_title());
  {
    // The titles must be in place before harvesting starts, since count_words sizes each new count
    // list by titles_.size(). The same goes for language_ below, from which each harvest makes its
    // stemmer.
    std::unique_lock lock(words_lock_);
    titles_ = std::move(titles);
    words_.clear();
  }
  language_ = search_locale(language_code);
  harvest_all(pages);
  pages.clear();
  self_check();
}

void search_index::build_from_texts(std::vector<std::u16string> titles,
                                    const std::vector<std::vector<std::u16string>>& texts,
                                    std::string_view language_code) {
  await();
  language_ = search_locale(language_code);
  words_.clear();
  titles_ = std::move(titles);
  word_stemmer stemmer(language_);
  for (std::size_t p = 0; p < titles_.size(); ++p) {
    count_words(stemmer, titles_[p], p);
    // With more titles than text lists, the surplus pages are counted by title alone; surplus text
    // lists are ignored.
    if (p < texts.size())
      for (const auto& text : texts[p]) count_words(stemmer, text, p);
  }
  self_check();
}

void search_index::harvest_all(std::vector<page_ptr>& pages) {
  struct shared_work {
    search_index* self;
    std::vector<page_ptr>* pages;
    std::atomic<std::size_t> next{0};
    void run() {
      // The shared counter hands each index to exactly one thread, which is what lets count_words
      // increment a page's counts without a lock. A callback that starts late gets an index past
      // the end and returns.
      for (std::size_t i = next.fetch_add(1); i < pages->size(); i = next.fetch_add(1))
        self->harvest(*(*pages)[i], i);
    }
  } work{this, &pages};
  PTP_WORK item = nullptr;
  if (std::thread::hardware_concurrency() > 1 && pages.size() >= 2) {
    item = CreateThreadpoolWork(
        [](PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) { static_cast<shared_work*>(context)->run(); },
        &work, nullptr);
    // This thread works too, so five pages submit four callbacks. If no work item could be
    // created, it handles all pages alone.
    if (item != nullptr)
      for (std::size_t i = 1; i < pages.size(); ++i) SubmitThreadpoolWork(item);
  }
  work.run();
  if (item != nullptr) {
    // The callbacks use the work object on this stack frame, so the function may not return before
    // they finish. FALSE lets queued callbacks run instead of cancelling them.
    WaitForThreadpoolWorkCallbacks(item, FALSE);
    CloseThreadpoolWork(item);
  }
}

void search_index::harvest(ISettingsPage& page, std::size_t index) noexcept {
  try {
    word_stemmer stemmer(language_);
    register_hidden_host_class();
    HWND host =
        CreateWindowExW(0, hidden_host_class, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (host == nullptr) return;
    struct destroy_on_exit {
      HWND host;
      HWND window = nullptr;
      ~destroy_on_exit() {
        // The page's window goes before its host, and IsWindow covers one that is already
        // destroyed. Both calls must be made on the thread that created the windows, which holds
        // as all of this runs in one harvest.
        if (window != nullptr && IsWindow(window)) DestroyWindow(window);
        DestroyWindow(host);
      }
    } windows{host};
    windows.window = page.create(host, this);
    // Counted before the window test, so a page that creates no window can still be found by its
    // title.
    count_words(stemmer, page.get_title(), index);
    if (windows.window == nullptr) return;
    for (const auto& text : harvest_window_texts(windows.window)) count_words(stemmer, text, index);
  } catch (...) {
    // A page that fails leaves what it counted so far.
  }
}

void search_index::count_words(word_stemmer& stemmer, std::u16string_view text, std::size_t index) {
  for (const std::u16string_view word : split_words(text)) {
    std::string stem = stemmer.stem(word);
    std::vector<std::int32_t>* counts = nullptr;
    {
      // Known stems need only the shared lock. The pointer stays valid after it is released,
      // because an unordered_map does not move its elements on rehash and nothing is erased while
      // pages are harvested.
      std::shared_lock lock(words_lock_);
      const auto it = words_.find(stem);
      if (it != words_.end()) counts = &it->second;
    }
    if (counts == nullptr) {
      std::unique_lock lock(words_lock_);
      // Another thread may have added the stem between the two locks; try_emplace then returns the
      // existing list and its counts survive.
      counts = &words_.try_emplace(std::move(stem), titles_.size(), 0).first->second;
    }
    // Each page is counted by one thread; a count list never changes its length.
    ++(*counts)[index];
  }
}

void search_index::self_check() const {
#ifndef NDEBUG
  std::shared_lock lock(words_lock_);
  for (const auto& [stem, counts] : words_) {
    assert(counts.size() == titles_.size());
    assert(std::all_of(counts.begin(), counts.end(), [](std::int32_t c) { return c >= 0; }));
  }
#endif
}

void search_index::await() {
  std::shared_ptr<quarn::details::shared_future_impl<void>> state;
  {
    std::lock_guard lock(state_lock_);
    // Copied under the lock but waited on outside it, so a long build does not hold state_lock_.
    state = state_;
  }
  if (!state) return;
  auto waiter = wait_for_build(std::move(state));
  quarn::details::wait_for_future(waiter);
}

std::vector<std::pair<std::u16string, std::int64_t>> search_index::ranked(std::u16string_view text) const {
  if (text.size() < 3 || titles_.empty()) return {};
  word_stemmer stemmer(language_);
  std::vector<std::int64_t> scores(titles_.size(), 0);
  for (const std::u16string_view word : split_words(text)) {
    const auto it = words_.find(stemmer.stem(word));
    if (it == words_.end()) continue;
    // Scores add up over the query's words, and an unknown word adds nothing rather than excluding
    // a page. If two stems count 1 and 2 on page 0 but 0 and 5 on page 1, the scores are 3 and 5
    // and page 1 comes first.
    for (std::size_t p = 0; p < scores.size(); ++p) scores[p] += it->second[p];
  }
  std::vector<std::size_t> order(titles_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The stable sort leaves pages with equal scores in the order they were enumerated.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
  std::vector<std::pair<std::u16string, std::int64_t>> result;
  for (const std::size_t p : order)
    if (scores[p] > 0) result.emplace_back(titles_[p], scores[p]);
  return result;
}

std::vector<std::u16string> search_index::query(std::u16string_view text) const {
  std::vector<std::u16string> titles;
  for (auto& [title, score] : ranked(text)) titles.push_back(std::move(title));
  return titles;
}

std::int32_t search_index::count_of(const std::string& stem, std::size_t page) const {
  const auto it = words_.find(stem);
  return it == words_.end() || page >= it->second.size() ? 0 : it->second[page];
}

search_index& process_search_index() {
  // Constructed on the first call, which C++ makes safe across threads; its destruction at exit
  // waits for a running build.
  static search_index index;
  return index;
}

void start_search_index(std::string language_code) { process_search_index().start(std::move(language_code)); }

void await_search_index() { process_search_index().await(); }

std::vector<std::u16string> query_search_index(std::u16string_view text) {
  return process_search_index().query(text);
}

}  // namespace vorn::settings
