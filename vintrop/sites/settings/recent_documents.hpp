// The recent documents of the main window, newest first, and their conversion to and from the
// recent-files settings record (the entries and the LZO-compressed block of their small icons),
// with the "FileRecent{n}" commands that show them in the File menu.
//
// The main window holds one `recent_documents` as a member. It calls
// `register_recent_file_commands` once, before anything loads the list, and hands its command
// site to `load` and `add`; `update_recent_file_commands` then only touches commands that exist.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/icon.hpp"
#include "vintrop/commands/command_site.hpp"
#include "vorn/core/settings/lru_component.hpp"

namespace vorn::settings {

// The number of "FileRecent{n}" commands (the largest number of documents to remember).
inline constexpr int max_recent_file_commands = 16;

struct recent_document {
  std::u16string path;
  std::u16string text;
  std::int32_t key = 0;
  HICON icon = nullptr;  // owned; may be null
};

class recent_documents {
 public:
  recent_documents();
  ~recent_documents();
  recent_documents(const recent_documents&) = delete;
  recent_documents& operator=(const recent_documents&) = delete;

  const std::vector<recent_document>& entries() const noexcept { return entries_; }
  // Appends an entry at the end (the oldest place); the list takes the icon.
  void append(std::u16string path, std::u16string text, std::int32_t key, HICON icon);
  // Destroys every entry's icon and empties the list.
  void clear() noexcept;

  // The most entries the list keeps (the setting "documentsToRemember", 0 to
  // max_recent_file_commands); the oldest entries beyond it are dropped at once.
  int max_count() const noexcept { return max_count_; }
  void set_max_count(int count) noexcept;

  // Puts the document first: an entry with the same path and key moves to the front (keeping
  // its icon); otherwise a new entry takes `icon` (left null) and the oldest entries beyond the
  // maximum are dropped. With a command site, its commands are updated and the recent-file
  // commands rewritten.
  void add(std::u16string path, std::u16string text, std::int32_t key, HICON& icon,
           vorn::commands::ICommandSiteEx* site);

  // The entries as settings records and the icon block: the uncompressed length (4 bytes,
  // little-endian), then the image list of small icons compressed with LZO1X-999. An entry
  // without an icon keeps a blank image, so every entry's icon stays at its index.
  lru_component save() const;
  // Replaces the list with the stored entries, up to the maximum; entry i takes a copy of image i
  // of the icon block (none when the block is shorter than 5 bytes, damaged, or its image is
  // blank). With a command site, its commands are updated and the recent-file commands rewritten.
  void load(const lru_component& stored, vorn::commands::ICommandSiteEx* site);

  // The entry count as the commands' visibility reads it; shared so that the commands may
  // outlive the list.
  std::shared_ptr<const std::atomic<std::size_t>> shared_count() const noexcept { return count_; }

 private:
  void drop_beyond_max() noexcept;

  std::vector<recent_document> entries_;
  std::shared_ptr<std::atomic<std::size_t>> count_;
  int max_count_ = 10;
};

// Registers "FileRecent1" to "FileRecent16" (category "_Recent", not offered for customising),
// each visible while the list has at least n entries; executing the n-th calls `open` with the
// path and key of the list's n-th entry.
using open_recent_document = std::function<void(std::u16string path, std::int32_t key)>;
void register_recent_file_commands(vorn::commands::ICommandSiteEx& site, const recent_documents& list,
                                   open_recent_document open = {});

// Shows the recent-file commands in the File menu: a separator and "FileRecent1" to
// "FileRecent16" after the list "MenuFile"'s anchor "_FileMenuPlaceholder" (throws
// vorn::commands::item_not_found without that list).
void add_recent_file_items(vorn::commands::ICommandSiteEx& site);

// For the n-th entry (n from 1, up to max_recent_file_commands): text "&n path" with an empty
// description, and the entry's icon (none when it has none).
void update_recent_file_commands(vorn::commands::ICommandSiteEx& site, const recent_documents& list);

}  // namespace vorn::settings
