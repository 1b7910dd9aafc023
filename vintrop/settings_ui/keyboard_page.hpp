// The Keyboard page: commands by category, the shortcuts of the selected command, a hot-key
// field for a new shortcut with Assign, Remove, Reset All and the Keyboard Map. Every edit goes
// straight to the command site; cancel puts back the shortcuts the page found when it opened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gfx/image_list.hpp"
#include "vintrop/commands/command_site.hpp"
#include "vintrop/settings_ui/basic_settings_page.hpp"
#include "vintrop/settings_ui/rc/keyboard_pages.rh"
#include "vorn/ui/dialogs/message_box.hpp"

namespace vorn::settings {

// Shows a message box and returns the id of the button that closed it.
using message_box_function = std::function<std::int32_t(HWND owner, std::u16string_view text,
                                                        const vorn::ui::message_box_options& options)>;

class keyboard_page : public basic_settings_page<keyboard_page, IDD_KEYBOARD_PAGE> {
 public:
  static constexpr page_identity identity{u"Keyboard", user_interface_group};

  keyboard_page(vorn::commands::ICommandSiteCustomize* site, vorn::string_catalog* catalog);
  ~keyboard_page() override;

  std::u16string get_title() override;
  void cancel() override;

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
