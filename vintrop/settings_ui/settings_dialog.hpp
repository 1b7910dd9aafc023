// The modal Settings dialog: a search box and a tree of page groups on the left, the current
// page on the right, OK, Cancel/Close and Help below. Pages come fresh from the page factory for
// every opening; the dialog creates each page window on its first visit, switches pages with
// the pages' veto, and on OK validates and applies (rolling back on a failed apply) and on
// Cancel cancels the pages that reported themselves modified. The last page shown and the
// window rectangle are remembered for the rest of the process (never stored).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/comctl/notify.hpp"
#include "platform/comctl/tree_view.hpp"
#include "vintrop/settings_ui/rc/settings_ui.rh"
#include "vintrop/settings_ui/settings_page.hpp"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/layout/dialog_layout_manager.hpp"

namespace vorn::settings {

// What an opening uses besides its page path; the defaults are the process's services.
struct settings_dialog_context {
  vorn::string_catalog* catalog = nullptr;  // texts of the dialog; null keeps the template's
  page_source pages = enumerate_pages;
  // Empty: the process's search index.
  std::function<void()> await_index;
  std::function<std::vector<std::u16string>(std::u16string_view)> search;
};

class settings_dlg final : public ISettingsSheet,
                           public vorn::windows::impl::dialog<settings_dlg, IDD_SETTINGS>,
                           public vorn::layout::details::dialog_layout_manager_winapi<settings_dlg> {
 public:
  struct page_entry {
    page_ptr page;
    HWND window = nullptr;
    bool modified = false;
    bool visible = true;
    bool create_failed = false;  // shown as an empty area
  };
  struct group_record {
    std::string key;
    std::u16string text;
    std::int32_t order = 0;
    std::vector<std::unique_ptr<page_entry>> pages;
  };

  settings_dlg(std::u16string_view path, bool single_page, settings_dialog_context context = {});
  ~settings_dlg();
  settings_dlg(const settings_dlg&) = delete;
  settings_dlg& operator=(const settings_dlg&) = delete;

  // ISettingsSheet
  bool is_indexing() override { return false; }
  void set_modified(ISettingsPage* page, bool modified) override;
  bool is_modified(ISettingsPage* page) override;
  void press_ok() override { on_ok(); }

  // What the dialog shows (for its owner and tests).
  page_entry* current_page() const noexcept { return current_; }
  const std::vector<std::unique_ptr<group_record>>& groups() const noexcept { return groups_; }
  int modified_count() const noexcept { return modified_count_; }

 private:
  void initialise();
  bool on_command(vorn::windows::impl::message_record& m, LRESULT handled_result);
  void fill_tree_and_select();
  HTREEITEM build_tree(std::u16string_view look_for);
  void on_selection_changed(const NMHDR& header);
  void show_entry(page_entry* entry);
  void on_search();
  void on_ok();
  void on_cancel();
  void close(INT_PTR result);
  void add_layout();
  void place_remembered();
  std::vector<page_entry*> modified_pages() const;
  std::vector<group_record*> groups_by_order() const;
  void set_caption(const page_entry& entry);
  void create_page_window(page_entry& entry);
  std::u16string text_of(std::uint32_t id, std::u16string_view english) const;

  settings_dialog_context context_;
  HICON icon_ = nullptr;
  HWND tree_ = nullptr;
  std::u16string_view page_id_;
  std::u16string_view item_key_;
  std::u16string path_copy_;
  std::u16string caption_;
  page_entry* current_ = nullptr;
  RECT page_rect_{};
  std::vector<std::unique_ptr<group_record>> groups_;
  std::unordered_map<ISettingsPage*, page_entry*> page_map_;
  int modified_count_ = 0;
  bool rebuilding_ = false;
};

// Opens the dialog modally over `owner` at the page path; returns IDOK or IDCANCEL.
INT_PTR run_settings_dialog(HWND owner, std::u16string_view path, bool single_page,
                            settings_dialog_context context = {});

// Forgets the last page and the remembered rectangle (as a new process would).
void forget_settings_dialog_state() noexcept;

}  // namespace vorn::settings
