// The Commands page: the commands of a toolbar (add, remove, reorder, separators, clear, reset,
// drag and drop from either list), the commands offered by category, toolbars of the user's own
// (New, Delete), the button size and whether the rebar clips or wraps toolbars. Every edit goes
// straight to the command site; cancel puts back the toolbars the page found when it opened.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/image_list.hpp"
#include "vintrop/commands/command_site.hpp"
#include "vintrop/settings_ui/basic_settings_page.hpp"
#include "vintrop/settings_ui/keyboard_page.hpp"
#include "vintrop/settings_ui/rc/keyboard_pages.rh"

namespace vorn::settings {

// The text of a separator row.
inline constexpr std::u16string_view separator_row_text =
    u"\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    u"\u2500\u2500"
    u"\u2500";

class commands_page : public basic_settings_page<commands_page, IDD_COMMANDS_PAGE> {
 public:
  static constexpr page_identity identity{u"Commands", user_interface_group};

  commands_page(vorn::commands::ICommandSiteCustomize* site, vorn::string_catalog* catalog);
  ~commands_page() override;

  std::u16string get_title() override;
  void cancel() override;

  void on_layout_dpi_changed();
  void set_message_box(message_box_function box) { message_box_ = std::move(box); }
  // Replaces the New Toolbar dialog: returns the entered name, nothing for Cancel.
  void set_name_prompt(std::function<std::optional<std::u16string>(HWND owner)> prompt) {
    name_prompt_ = std::move(prompt);
  }
  // Replaces the drag loop: returns the drop row of a drag over the toolbar's list.
  void set_drag_tracker(std::function<std::optional<int>(HWND list)> tracker) {
    drag_tracker_ = std::move(tracker);
  }

  // The toolbar's entries as the page holds them (0xFFFF for separators).
  const std::vector<WORD>& entries() const noexcept { return entries_; }

  void refresh();
  void on_add();
  void on_remove();
  void on_move(int delta);
  void on_clear();
  void on_new_group();
  void on_reset();
  void on_new_toolbar();
  void on_delete_toolbar();
  void on_begin_drag(HWND list, int row);

 private:
  void initialise();
  void init_image_list();
  void on_change_category();
  void fill_toolbar_commands();
  void update_edit_buttons();
  void update_description();
  void after_list_edit(std::optional<int> row);
  std::size_t insert_position() const;
  int image_of(const vorn::commands::command& command) const;
  void add_layout();
  void show_help();
  void modified();
  std::int32_t message(std::uint32_t caption_id, std::u16string_view caption, std::uint32_t text_id,
                       std::u16string_view text);

  vorn::com::details::com_ptr<vorn::commands::ICommandSiteCustomize> site_;
  vorn::commands::component_ptr snapshot_;
  message_box_function message_box_;
  std::function<std::optional<std::u16string>(HWND)> name_prompt_;
  std::function<std::optional<int>(HWND)> drag_tracker_;
  HIMAGELIST images_ = nullptr;
  std::map<std::uint32_t, int> icon_index_;
  HWND toolbars_ = nullptr;
  HWND categories_ = nullptr;
  HWND entries_list_ = nullptr;
  HWND all_list_ = nullptr;
  HWND size_ = nullptr;
  std::shared_ptr<vorn::commands::command_list_impl> list_;
  std::vector<WORD> entries_;
};

}  // namespace vorn::settings
