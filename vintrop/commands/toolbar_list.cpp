#include "vintrop/commands/toolbar_list.hpp"

#include "platform/window/windows.hpp"
#include "vintrop/commands/menu_items.hpp"

namespace vorn::commands {

namespace tb = vorn::toolbar;

namespace {

// Ends a toolbar's batch update on every path.
class update_batch {
 public:
  explicit update_batch(tb::toolbar& t) : t_(t) { t_.begin_update(); }
  ~update_batch() { t_.end_update(); }
  update_batch(const update_batch&) = delete;
  update_batch& operator=(const update_batch&) = delete;

 private:
  tb::toolbar& t_;
};

bool is_menu_bar(std::uint32_t options) { return options & vis_menu_bar; }

std::uint32_t button_state(const detail::command_holder& h, bool menu_bar) {
  std::uint32_t state = 0;
  if (h.checked) state |= tb::state::checked;
  if (!h.visible || !h.enabled) state |= tb::state::disabled;
  if (!h.visible && menu_bar) state |= tb::state::hidden;
  return state;
}

}  // namespace

std::vector<list_entry> toolbar_entries(const command_list_impl& list) {
  std::vector<list_entry> entries;
  for (const auto& e : list.entries())
    if (!e.command || !(e.command->cmd.flags & command_placeholder)) entries.push_back(e);
  return normalize_separators(std::move(entries));
}

std::u16string button_tooltip(const detail::command_holder& holder) {
  std::u16string text;
  for (char16_t c : holder.cmd.text)
    if (c != u'&') text += c;
  if (!holder.shortcuts.empty()) text += u"   (" + shortcut_text(holder) + u")";
  return text;
}

toolbar_list::toolbar_list(detail::toolbar_host& host, HWND parent, WORD id,
                           std::shared_ptr<command_list_impl> list, std::uint32_t options)
    : vis_list(id, std::move(list), options), host_(&host), parent_(parent) {
  kind_ = 2;
  create_control(false);
}

toolbar_list::~toolbar_list() {
  // The control may outlive this list through as_toolbar: it must not call back into it or the site.
  if (toolbar_) {
    toolbar_->clicked.clear();
    toolbar_->resized.clear();
  }
}

HWND toolbar_list::window() const { return toolbar_ ? toolbar_->window() : nullptr; }

void toolbar_list::create_control(bool force) {
  if (force && toolbar_) {
    toolbar_->clicked.clear();
    toolbar_.reset();
    // Control windows die with their toolbar.
    if (const auto list = get_list())
      for (const auto& e : toolbar_entries(*list))
        if (e.command && (e.command->cmd.flags & command_control_item))
          e.command->cmd.control_window = nullptr;
  }
  if (toolbar_) return;
  std::uint32_t style = 0;
  if (options() & vis_style_focus_parent) style |= tb::style::focus_parent;
  if (options() & vis_style_host_sized) style |= tb::style::host_sized;
  if (options() & vis_menu_bar) style |= tb::style::no_tooltips;
  toolbar_ = host_->make_toolbar_control(style);
  toolbar_->set_icon_scale(host_->button_scale(options() & vis_large_buttons));
  toolbar_->create(parent_, {0, 0});
  toolbar_->clicked.push_back(
      [this](tb::button* b, vorn::ui::click_mode, bool drop_down) { on_button_click(b, drop_down); });
}

void toolbar_list::show_cues() {
  if (toolbar_) toolbar_->show_keyboard_cues();
}

void toolbar_list::restore_cues() {
  if (toolbar_) toolbar_->reset_keyboard_cues();
}

void toolbar_list::refresh(bool from_scratch) {
  if (from_scratch)
    create_from_scratch();
  else
    update_buttons();
}

bool toolbar_list::recreate() {
  create_control(true);
  return true;
}

void toolbar_list::create_from_scratch() {
  create_control(false);
  update_batch batch(*toolbar_);
  toolbar_->clear();
  const auto list = get_list();
  if (!list) return;
  for (const auto& e : toolbar_entries(*list)) {
    if (!e.command)
      toolbar_->add_separator();
    else
      add_command_button(e);
  }
}

void toolbar_list::add_command_button(const list_entry& entry) {
  const auto& h = *entry.command;
  const bool menu_bar = is_menu_bar(options());
  if (menu_bar && entry.sublist && shown_entries(*entry.sublist).empty()) return;
  std::uint32_t state = button_state(h, menu_bar);
  if (entry.sublist && !menu_bar)
    state |= (entry.flags & entry_whole_button_drop) || (h.cmd.flags & command_default_sub_items)
                 ? tb::state::drop_down
                 : tb::state::split;
  tb::button* b =
      toolbar_->add_button(h.cmd.id, h.cmd.text, h.cmd.description, button_tooltip(h), h.cmd.icon, state);
  if (!b) return;
  if (h.cmd.flags & command_text_label)
    b->set_display(h.cmd.icon ? tb::display::icon | tb::display::label : tb::display::label, 0);
  if (entry.sublist) b->data = entry.sublist;
}

void toolbar_list::update_buttons() {
  const auto list = get_list();
  if (!toolbar_ || !list) return;
  update_batch batch(*toolbar_);
  for (const auto& e : toolbar_entries(*list)) {
    if (!e.command || !e.command->change_bits) continue;
    const auto& h = *e.command;
    tb::button* b = toolbar_->find(h.cmd.id);
    if (!b) continue;  // a command without a button of its own
    const std::uint32_t bits = h.change_bits;
    if (bits & (detail::changed_visible | detail::changed_enabled)) {
      if (h.visible && h.enabled)
        b->set_state(0, tb::state::disabled);
      else
        b->set_state(tb::state::disabled, 0);
    }
    if (bits & detail::changed_checked) {
      if (h.checked)
        b->set_state(tb::state::checked, 0);
      else
        b->set_state(0, tb::state::checked);
    }
    if (bits & detail::changed_text) {
      b->set_label(h.cmd.text);
      b->set_tooltip(button_tooltip(h));
    }
    if (bits & detail::changed_icon) b->set_image(h.cmd.icon);
  }
}

void toolbar_list::on_button_click(tb::button* button, bool drop_down) {
  // Menu-bar pages and drop-down menus are opened by the menu code; the main part runs the command.
  if (!button || drop_down || is_menu_bar(options())) return;
  host_->run_clicked_command(WORD(button->id), GetParent(window()));
}

}  // namespace vorn::commands
