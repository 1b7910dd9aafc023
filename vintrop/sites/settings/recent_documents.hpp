// The recent documents of the main window, newest first, and their conversion to and from the
// recent-files settings record (the entries and the LZO-compressed block of their small icons),
// with the "FileRecent{n}" commands that show them in the File menu.
//
// The main window holds one `recent_documents` as a member. It calls
// `register_recent_file_commands` once, before anything loads the list, and hands its command
// site to `load`; `update_recent_file_commands` then only touches commands that exist.
#pragma once

#include <atomic>
#include <cstdint>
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

  // The entries as settings records and the icon block: the uncompressed length (4 bytes,
  // little-endian), then the image list of small icons compressed with LZO1X-999. An entry
  // without an icon keeps a blank image, so every entry's icon stays at its index.
  lru_component save() const;
  // Replaces the list with the stored entries; entry i takes a copy of image i of the icon block
  // (none when the block is shorter than 5 bytes, damaged, or its image is blank). With a
  // command site, its commands are updated and the recent-file commands rewritten.
  void load(const lru_component& stored, vorn::commands::ICommandSiteEx* site);

  // The entry count as the commands' visibility reads it; shared so that the commands may
  // outlive the list.
  std::shared_ptr<const std::atomic<std::size_t>> shared_count() const noexcept { return count_; }

 private:
  std::vector<recent_document> entries_;
  std::shared_ptr<std::atomic<std::size_t>> count_;
};

// Registers "FileRecent1" to "FileRecent16" (category "_Recent", not offered for customising),
// each visible while the list has at least n entries.
void register_recent_file_commands(vorn::commands::ICommandSiteEx& site, const recent_documents& list);

// For the n-th entry (n from 1, up to max_recent_file_commands): text "&n path" with an empty
// description, and the entry's icon when it has one.
void update_recent_file_commands(vorn::commands::ICommandSiteEx& site, const recent_documents& list);

}  // namespace vorn::settings
