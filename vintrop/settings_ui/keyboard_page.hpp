// The Keyboard page: commands by category, the shortcuts of the selected command, a hot-key
// field for a new shortcut with Assign, Remove, Reset All and the Keyboard Map. Every edit goes
// straight to the command site; cancel puts back the shortcuts the page found when it opened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gfx/image_list.hpp"
#include "vintrop/commands/command_site.hpp"
#include "vintrop/settings_ui/rc/keyboard_pages.rh"
#include "vintrop/settings_ui/settings_page.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/dialogs/message_box.hpp"
#include "vorn/ui/layout/dialog_layout_manager.hpp"

namespace vorn::settings {

// Shows a message box and returns the id of the button that closed it.
using message_box_function = std::function<std::int32_t(HWND owner, std::u16string_view text,
                                                        const vorn::ui::message_box_options& options)>;

class keyboard_page
    : public vorn::com::details::object<keyboard_page, ISettingsPage>,
      public vorn::windows::impl::dialog<keyboard_page, IDD_KEYBOARD_PAGE>,
      public vorn::layout::details::dialog_layout_manager_winapi<
          keyboard_page, vorn::params::value_impl<vorn::layout::tags::add_gripper, bool, false>,
          vorn::params::value_impl<vorn::layout::tags::capture_min_size, bool, false>> {
 public:
  keyboard_page(vorn::commands::ICommandSiteCustomize* site, vorn::string_catalog* catalog);
  ~keyboard_page() override;

  std::u16string_view get_id() override { return u"Keyboard"; }
  page_group get_group() override { return {"Settings group.User Interface", catalog_, 200}; }
  std::u16string get_title() override;
  HWND create(HWND parent, ISettingsSheet* sheet) override;
  bool validate() override { return true; }
  bool apply() override { return true; }
  void cancel() override;
  bool activate(bool) override { return true; }
  void select_item(std::u16string_view) override {}

  void on_layout_dpi_changed();
  // Replaces the shell's message box (tests answer it themselves).
  void set_message_box(message_box_function box) { message_box_ = std::move(box); }

  void on_assign();
  void on_remove();
  void on_reset_all();

 private:
  void initialise();
  void recreate_image_list();
  void fill_commands();
  void on_item_changed();
  void on_hot_key_change();
  void update_texts();
  void apply_key_list(bool take_over);
  void add_layout();
  void show_help();
  WORD selected_command() const;
  std::int32_t message(std::u16string_view text, std::int32_t buttons, std::int32_t icon);
  static LRESULT hot_key_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

  vorn::com::details::com_ptr<vorn::commands::ICommandSiteCustomize> site_;
  vorn::string_catalog* catalog_;
  ISettingsSheet* sheet_ = nullptr;
  vorn::commands::component_ptr snapshot_;
  message_box_function message_box_;
  std::u16string unassigned_;
  std::u16string description_;
  std::u16string assigned_;
  HWND combo_ = nullptr;
  HWND commands_ = nullptr;
  HWND keys_ = nullptr;
  HWND hot_key_ = nullptr;
  HIMAGELIST images_ = nullptr;
  bool subclassed_ = false;
};

}  // namespace vorn::settings
