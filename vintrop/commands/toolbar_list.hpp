// A command list shown as a toolbar control: the toolbars of the rebar, the menu bar and the
// toolbars of extension panes. Buttons are rebuilt from the list when its structure changes and
// updated in place when only its commands changed. Groups show their checked sub-command, control
// items host the window of their command's factory, drop-down buttons open their sublist as a
// popup menu, and the menu bar opens one menu window whose pages are its buttons' sublists.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "vintrop/commands/command_list.hpp"
#include "vintrop/commands/detail/toolbar_host.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace vorn::menu {
class menu_window;
}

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

// The menu window of the menu bar whose menu runs now; null when none is open.
vorn::menu::menu_window* open_menu_bar_menu() noexcept;

class toolbar_list final : public vis_list {
 public:
  // Creates the toolbar control (not its buttons: they come with the first refresh).
  toolbar_list(detail::toolbar_host& host, HWND parent, WORD id, std::shared_ptr<command_list_impl> list,
               std::uint32_t options);
  ~toolbar_list() override;

  std::shared_ptr<vorn::toolbar::toolbar> as_toolbar() override { return toolbar_; }
  void show_cues() override;
  void restore_cues() override;
  // Menu bar only: a letter or digit key (a virtual-key code; other keys do nothing) goes to the
  // open menu (the menu bar's or a context menu) as a mnemonic; when that takes nothing, the button
  // with that mnemonic opens its page in keyboard mode, or switches the open menu to it.
  void on_menu_key(char16_t key) override;
  void open_first_menu() override;
  bool is_menu_open() const override { return menu_open_; }
  void refresh(bool from_scratch) override;
  // A new toolbar control at the current scale (buttons follow with the next full refresh).
  bool recreate() override;

  HWND window() const;
  // The menu bar's menu: one page per button with a sublist, starting at `button`'s page; while
  // it runs, a press on another button or hovering it switches pages. A button without a page
  // runs its command.
  void show_main_menu(vorn::toolbar::button* button, vorn::ui::click_mode mode);

 private:
  // A group button: the sublist whose commands it offers and the index of the one it shows.
  struct group {
    std::shared_ptr<command_list_impl> sublist;
    int selected = -1;
  };

  void create_control(bool force);
  void create_from_scratch();
  void update_buttons();
  void add_command_button(const list_entry& entry);
  void add_group_button(const list_entry& entry);
  void add_control_button(const list_entry& entry);
  HWND make_control_window(WORD id, HWND toolbar_window);
  void update_groups();
  void on_button_click(vorn::toolbar::button* button, vorn::ui::click_mode mode, bool drop_down);
  void show_dropdown(vorn::toolbar::button* button, vorn::ui::click_mode mode);
  void set_pressed_look(int button_id, bool on);
  // Menu mode after Escape closed a page: the page's title stays highlighted, the arrows move
  // the highlight, Down, Up, Enter or a mnemonic name the page to open (returned); Escape, Alt,
  // F10, a click or the window losing activation leave it (0).
  int keep_bar_highlight(int id);

  detail::toolbar_host* host_;
  HWND parent_;
  std::shared_ptr<vorn::toolbar::toolbar> toolbar_;
  std::map<WORD, group> groups_;
  std::map<int, int> menu_pages_;  // the running menu's page of each button id
  bool menu_open_ = false;
};

}  // namespace vorn::commands
