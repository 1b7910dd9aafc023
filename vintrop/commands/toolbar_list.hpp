// A command list shown as a toolbar control: the toolbars of the rebar, the menu bar and the
// toolbars of extension panes. Buttons are rebuilt from the list when its structure changes and
// updated in place when only its commands changed. Control items and groups show as plain command
// buttons, and clicks on menu-bar buttons and drop-down arrows open nothing yet.
#pragma once

#include <memory>
#include <vector>

#include "vintrop/commands/command_list.hpp"
#include "vintrop/commands/detail/toolbar_host.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace vorn::commands {

// Toolbar style bits asked for by the visual list options.
inline constexpr std::uint32_t vis_style_focus_parent = 0x20;
inline constexpr std::uint32_t vis_style_host_sized = 0x10;

// The entries a toolbar shows: separators and commands that are not placeholders,
// separator-normalised.
std::vector<list_entry> toolbar_entries(const command_list_impl& list);

// A button's tooltip: the text without '&' markers, followed by "   (shortcuts)" when the command
// has shortcuts.
std::u16string button_tooltip(const detail::command_holder& holder);

class toolbar_list final : public vis_list {
 public:
  // Creates the toolbar control (not its buttons: they come with the first refresh).
  toolbar_list(detail::toolbar_host& host, HWND parent, WORD id, std::shared_ptr<command_list_impl> list,
               std::uint32_t options);
  ~toolbar_list() override;

  std::shared_ptr<vorn::toolbar::toolbar> as_toolbar() override { return toolbar_; }
  void show_cues() override;
  void restore_cues() override;
  void refresh(bool from_scratch) override;
  // A new toolbar control at the current scale (buttons follow with the next full refresh).
  bool recreate() override;

  HWND window() const;

 private:
  void create_control(bool force);
  void create_from_scratch();
  void update_buttons();
  void add_command_button(const list_entry& entry);
  void on_button_click(vorn::toolbar::button* button, bool drop_down);

  detail::toolbar_host* host_;
  HWND parent_;
  std::shared_ptr<vorn::toolbar::toolbar> toolbar_;
};

}  // namespace vorn::commands
