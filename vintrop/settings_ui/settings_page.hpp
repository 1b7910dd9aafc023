// The contract between a settings page and the window that hosts it. A page is a counted
// object answering ISettingsPage; its host (the Settings dialog, or the search index that only
// reads the page's texts) answers ISettingsSheet. Pages come from the service
// `enumerate_settings_pages`: a query hands the caller's callback one fresh page object per call.
//
// What a page may rely on:
//   - get_id: a view of text with static storage (a literal); the dialog keeps it after the page
//     is gone and compares it code unit by code unit.
//   - get_group: the catalog key of its group (also the group's identity), the catalog that
//     translates it and the group's order (read from the first page naming the key).
//   - create: builds the page window as a child of `parent`, keeps `sheet` while the window
//     lives, and lays its controls out whenever the window is resized. Null only on failure.
//     While sheet->is_indexing() the call runs on a pool thread: the page must not send to or
//     wait for windows of the UI thread, nor read state the UI thread changes.
//   - validate/apply/cancel run only for pages that reported themselves modified; activate(false)
//     on the page being left or activate(true) on the page being entered may veto a switch.
//   - select_item: once per opening, with the item key of the page path.
// No operation throws: each page wraps its own bodies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/types.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/core/base/services/service_id.hpp"

namespace vorn {
class string_catalog;
}

namespace vorn::settings {

struct ISettingsPage;

// The host of a page window.
struct ISettingsSheet {
  // True while the page is created only so that its texts can be read.
  virtual bool is_indexing() = 0;
  // The page reports (true) or withdraws (false) unsaved edits; `page` is the page's own pointer.
  virtual void set_modified(ISettingsPage* page, bool modified) = 0;
  virtual bool is_modified(ISettingsPage* page) = 0;
  // Runs the host's OK sequence at once (the dialog may close before this returns).
  virtual void press_ok() = 0;

 protected:
  ~ISettingsSheet() = default;
};

// The group a page belongs to.
struct page_group {
  std::string_view key;  // catalog key (UTF-8), the group's identity
  vorn::string_catalog* catalog = nullptr;
  std::int32_t order = 0;  // groups are listed in ascending order
};

struct ISettingsPage : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{0C1F42E4-08D1-42F1-8E51-960B53063867}");

  virtual std::u16string_view get_id() = 0;
  virtual page_group get_group() = 0;
  virtual std::u16string get_title() = 0;
  virtual HWND create(HWND parent, ISettingsSheet* sheet) = 0;
  virtual bool validate() = 0;
  virtual bool apply() = 0;
  virtual void cancel() = 0;
  virtual bool activate(bool entering) = 0;
  virtual void select_item(std::u16string_view key) = 0;
  virtual ~ISettingsPage() = default;
};

using page_ptr = vorn::com::details::com_ptr<ISettingsPage>;

// The page factory service. Request: `page_callback*`; the handler calls it once per page before
// the query returns.
inline constexpr vorn::services::service_id enumerate_settings_pages = 0xC277B7BC;
using page_callback = std::function<void(page_ptr)>;
// Something that delivers pages through a callback (the factory service, or a test's list).
using page_source = std::function<void(const page_callback&)>;

// Asks the process's services for a fresh set of pages.
void enumerate_pages(const page_callback& callback);

// A page path: the page id before the first "/", the item key after it (may hold "/").
struct page_path {
  std::u16string_view page_id;
  std::u16string_view item_key;
};
page_path split_page_path(std::u16string_view path) noexcept;

}  // namespace vorn::settings
