/*
 * Keeps a list of documents with their icons, newest first, and mirrors its length in a shared
 * atomic counter. Adding or loading changes the list and, given a command site, rewrites the texts
 * and icons of the numbered commands. Command n stands for entry n - 1: the counter decides
 * whether it is visible, and its handler reads the list when it runs. Saving and loading pair each
 * record with the image at the same index, which is why missing icons need placeholders.
 */
#include "vintrop/sites/settings/recent_documents.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "platform/gfx/image_list.hpp"
#include "platform/window/monitors.hpp"

namespace vorn::settings {

namespace {

using vorn::commands::make_command_id;

// `prefix` followed by n in decimal (appended piece by piece: g++ 12 warns about the
// concatenation operators here).
std::u16string with_number(std::u16string_view prefix, int n) {
  const std::string digits = std::to_string(n);
  std::u16string s(prefix);
  for (char c : digits) s.push_back(char16_t(c));
  return s;
}

WORD recent_command_id(int n) { return make_command_id(with_number(u"FileRecent", n)); }

// Destroys the image list on every way out of save and load; a null list is allowed.
struct image_list_holder {
  HIMAGELIST list;
  ~image_list_holder() {
    if (list) ImageList_Destroy(list);
  }
};

// A blank (fully transparent) icon of the list's image size.
HICON blank_icon(int cx, int cy) {
  const std::vector<std::uint32_t> pixels(std::size_t(cx) * std::size_t(cy), 0);
  return tess::gfx::create_icon(cx, cy, pixels);
}

// True for a null image or one whose pixel bytes are all zero, which is how load recognises the
// placeholders that save writes. Rows are checked one by one because the stride may be larger than
// width * 4.
bool is_blank(cairo_surface_t* image) {
  if (!image) return true;
  cairo_surface_flush(image);
  const auto* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  for (int y = 0; y < height; ++y) {
    const auto* row = data + std::ptrdiff_t(y) * stride;
    if (std::any_of(row, row + std::ptrdiff_t(width) * 4, [](std::uint8_t b) { return b != 0; }))
      return false;
  }
  return true;
}

}  // namespace

// The counter is created once and never replaced, because registered commands hold their own
// pointer to it.
recent_documents::recent_documents() : count_(std::make_shared<std::atomic<std::size_t>>(0)) {}

recent_documents::~recent_documents() { clear(); }

void recent_documents::append(std::u16string path, std::u16string text, std::int32_t key, HICON icon) {
  // The counter must follow each change of the list's size, or the commands' visibility no longer
  // matches the entries.
  entries_.push_back({std::move(path), std::move(text), key, icon});
  *count_ = entries_.size();
}

void recent_documents::clear() noexcept {
  // An entry does not destroy its icon by itself, so the handles must go before the entries do.
  for (auto& e : entries_)
    if (e.icon) DestroyIcon(e.icon);
  entries_.clear();
  *count_ = 0;
}

void recent_documents::drop_beyond_max() noexcept {
  while (entries_.size() > std::size_t(max_count_)) {
    if (entries_.back().icon) DestroyIcon(entries_.back().icon);
    entries_.pop_back();
  }
  *count_ = entries_.size();
}

void recent_documents::set_max_count(int count) noexcept {
  // 20 becomes 16 and -1 becomes 0; a value that is never negative also keeps the cast to
  // std::size_t in drop_beyond_max correct.
  max_count_ = std::clamp(count, 0, max_recent_file_commands);
  drop_beyond_max();
}

// For a known document the caller's icon is left untouched and remains the caller's to destroy,
// and the stored text stays as it was. With a maximum of 0, a new entry is dropped at once
// together with its icon.
void recent_documents::add(std::u16string path, std::u16string text, std::int32_t key, HICON& icon,
                           vorn::commands::ICommandSiteEx* site) {
  const auto same = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const recent_document& e) { return e.key == key && e.path == path; });
  if (same != entries_.end()) {
    // Moves one entry and keeps the order of the others: A, B, C with C found becomes C, A, B.
    std::rotate(entries_.begin(), same, same + 1);
  } else {
    entries_.insert(entries_.begin(), {std::move(path), std::move(text), key, std::exchange(icon, nullptr)});
    drop_beyond_max();
  }
  if (site) {
    site->UpdateCommands();
    update_recent_file_commands(*site, *this);
  }
}

lru_component recent_documents::save() const {
  lru_component out;
  const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
  image_list_holder images{ImageList_Create(cx, cy, ILC_COLOR32, 0, 1)};
  HICON blank = nullptr;
  for (const auto& e : entries_) {
    // The entry's own icon is tried first; if it is missing or cannot be added, the blank one is
    // appended instead. Skipping it would shift the images of all later entries.
    if (images.list && (!e.icon || ImageList_ReplaceIcon(images.list, -1, e.icon) < 0)) {
      if (!blank) blank = blank_icon(cx, cy);
      ImageList_ReplaceIcon(images.list, -1, blank);
    }
    out.recentFiles.push_back({e.path, e.text, std::uint32_t(e.key)});
  }
  if (blank) DestroyIcon(blank);
  std::vector<std::uint8_t> stream;
  stream.reserve(64 * 1024);
  // When the list cannot be created or written, the records are still returned, just without an
  // icon block.
  if (images.list && tess::gfx::image_list_write(images.list, [&](std::span<const std::uint8_t> bytes) {
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        return true;
      }))
    out.icons = encode_icon_block(stream);
  return out;
}

void recent_documents::load(const lru_component& stored, vorn::commands::ICommandSiteEx* site) {
  clear();
  image_list_holder images{nullptr};
  if (auto stream = decode_icon_block(stored.icons)) {
    std::size_t at = 0;
    images.list = tess::gfx::image_list_read([&](std::span<std::uint8_t> out) {
      // Refuses a read past the end: with 100 bytes and 90 consumed, a request for 20 fails. Since
      // at never exceeds the size, the subtraction cannot wrap.
      if (out.size() > stream->size() - at) return false;
      std::copy_n(stream->begin() + std::ptrdiff_t(at), out.size(), out.begin());
      at += out.size();
      return true;
    });
  }
  const int image_count = images.list ? ImageList_GetImageCount(images.list) : 0;
  const std::size_t kept = std::min(stored.recentFiles.size(), std::size_t(max_count_));
  for (std::size_t i = 0; i < kept; ++i) {
    const auto& f = stored.recentFiles[i];
    HICON icon = nullptr;
    // There may be fewer images than records, so the index is checked before the image is used.
    if (int(i) < image_count && !is_blank(tess::gfx::image_list_surface(images.list, int(i))))
      icon = ImageList_GetIcon(images.list, int(i), ILD_NORMAL);
    append(f.path, f.internalPath, std::int32_t(f.flags), icon);
  }
  if (site) {
    site->UpdateCommands();
    update_recent_file_commands(*site, *this);
  }
}

void register_recent_file_commands(vorn::commands::ICommandSiteEx& site, const recent_documents& list,
                                   open_recent_document open) {
  std::vector<vorn::commands::command> batch;
  for (int n = 1; n <= max_recent_file_commands; ++n) {
    vorn::commands::command c;
    c.id = recent_command_id(n);
    c.category = u"_Recent";
    // Captures the counter rather than the list. With 3 entries, commands 1 to 3 are visible and 4
    // to 16 hidden.
    c.visible = [count = list.shared_count(), n](const vorn::commands::state_table&) {
      return vorn::commands::state_value(count->load() >= std::size_t(n));
    };
    c.enabled = vorn::commands::state_value(1);
    if (open)
      c.handler = [&list, open, n](WORD) {
        // Copied: opening a document reorders the list.
        if (std::size_t(n) <= list.entries().size()) {
          const recent_document& e = list.entries()[std::size_t(n - 1)];
          open(e.path, e.key);
        }
        return true;
      };
    batch.push_back(std::move(c));
  }
  site.RegisterCommands(batch);
}

void add_recent_file_items(vorn::commands::ICommandSiteEx& site) {
  std::vector<vorn::commands::list_item> items(1);  // the separator
  for (int n = 1; n <= max_recent_file_commands; ++n) items.push_back({{}, {}, recent_command_id(n), 0});
  site.GetCommandList(make_command_id(u"MenuFile"), false, 0)
      ->insert_items(items, make_command_id(u"_FileMenuPlaceholder"), true);
}

void update_recent_file_commands(vorn::commands::ICommandSiteEx& site, const recent_documents& list) {
  const auto& entries = list.entries();
  const std::u16string no_description;
  // Commands beyond the count keep their old text and icon, which do not show because the counter
  // hides them.
  const int count = int(std::min<std::size_t>(entries.size(), max_recent_file_commands));
  for (int n = 1; n <= count; ++n) {
    const auto& e = entries[std::size_t(n - 1)];
    const WORD id = recent_command_id(n);
    // Entry 2 with the path C:\a.txt becomes "&2 C:\a.txt"; the ampersand makes the digit after it
    // the access key, which for entry 10 is the 1.
    std::u16string text = with_number(u"&", n);
    text.push_back(u' ');
    text.append(e.path);
    site.SetCommandTexts(id, std::move(text), &no_description, true);
    site.SetCommandIconHandle(id, e.icon, true);  // none clears the icon of the entry shown before
  }
  site.RefreshLists();
}

}  // namespace vorn::settings
