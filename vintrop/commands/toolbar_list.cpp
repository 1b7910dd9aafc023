/*
 * Shows a command list as a toolbar control and runs the menus its buttons open. create_control
 * makes the empty control, create_from_scratch fills it from the list, and update_buttons later
 * applies only the changes flagged on the commands. Clicks arrive in on_button_click, which runs a
 * command, opens a drop-down menu or, on a menu bar, opens a menu with one page per button. Menus
 * run nested message loops, so the code around them works with button ids, keeps the objects alive
 * and restores its state in destructors.
 */
#include "vintrop/commands/toolbar_list.hpp"

#include <algorithm>

#include "platform/window/windows.hpp"
#include "vintrop/commands/menu_items.hpp"
#include "vorn/ui/menu/menu_loop.hpp"
#include "vorn/ui/menu/menu_window.hpp"

namespace vorn::commands {

namespace tb = vorn::toolbar;

namespace {

// The menu bar menu that runs now (one per process: menus run on the UI thread).
std::weak_ptr<vorn::menu::menu_window> running_menu_bar_menu;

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

// A command that is not visible stays on an ordinary toolbar as a disabled button and is hidden
// only on a menu bar.
std::uint32_t button_state(const detail::command_holder& h, bool menu_bar) {
  std::uint32_t state = 0;
  if (h.checked) state |= tb::state::checked;
  if (!h.visible || !h.enabled) state |= tb::state::disabled;
  if (!h.visible && menu_bar) state |= tb::state::hidden;
  return state;
}

// set_state takes the bits to add first and the bits to clear second.
void set_disabled(tb::button& b, bool disabled) {
  if (disabled)
    b.set_state(tb::state::disabled, 0);
  else
    b.set_state(0, tb::state::disabled);
}

// What a group button shows: whether a member is visible or enabled, and the first checked one
// (the first member when none is).
struct group_view {
  std::vector<detail::command_holder*> members;
  bool shown = false;
  bool enabled = false;
  int selected = 0;
};

// A group's members are the commands of its sublist; separators are no members.
group_view view_group(const command_list_impl& sublist) {
  group_view v;
  for (const auto& e : toolbar_entries(sublist))
    if (e.command) v.members.push_back(e.command);
  // -1 means that no checked member has been seen yet. With members unchecked, checked, checked
  // the result is 1, and with none checked it is 0. For a group without members 0 is no valid
  // index, so callers test `members` for emptiness before using it.
  int checked = -1;
  for (std::size_t i = 0; i < v.members.size(); ++i) {
    const auto& h = *v.members[i];
    v.shown |= h.visible;
    v.enabled |= h.enabled;
    if (checked < 0 && h.checked) checked = int(i);
  }
  v.selected = checked < 0 ? 0 : checked;
  return v;
}

std::shared_ptr<command_list_impl> sublist_of(const tb::button& b) {
  // The pointer form of any_cast gives null instead of throwing when the button holds no sublist,
  // as with a plain command.
  const auto* sublist = std::any_cast<std::shared_ptr<command_list_impl>>(&b.data);
  return sublist ? *sublist : nullptr;
}

// The left-bottom corner of a button's cell in screen pixels.
POINT menu_anchor(const tb::toolbar& t, const tb::button& b) {
  RECT r{};
  // If the control does not know the button, the rectangle stays zero and the menu opens at the
  // top left of the toolbar's client area.
  const auto index = t.index_of(&b);
  if (index >= 0) SendMessageW(t.window(), tb::TB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r));
  POINT p{r.left, r.bottom};
  ClientToScreen(t.window(), &p);
  return p;
}

// Letters and digits are their own mnemonic characters; other virtual keys have none.
char16_t mnemonic_of_key(char16_t vk) {
  return (vk >= u'A' && vk <= u'Z') || (vk >= u'0' && vk <= u'9') ? vk : 0;
}

// A button that opens a page of the menu bar's menu.
bool opens_page(const tb::button& b) {
  return b.kind() == 0 && sublist_of(b) && !(b.state() & (tb::state::hidden | tb::state::disabled));
}

bool is_mouse_press(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
      return true;
    default:
      return false;
  }
}

vorn::menu::menu_window* deepest(vorn::menu::menu_window* m) {
  while (m && m->child()) m = m->child();
  return m;
}

}  // namespace

// The result is a bare pointer that keeps nothing alive. It is valid only while show_main_menu,
// which owns the menu, is still running it, and is null at other times.
vorn::menu::menu_window* open_menu_bar_menu() noexcept { return running_menu_bar_menu.lock().get(); }

// Placeholders go first and separators are normalized afterwards, because taking out an entry can
// leave two separators side by side or one at an end.
std::vector<list_entry> toolbar_entries(const command_list_impl& list) {
  std::vector<list_entry> entries;
  for (const auto& e : list.entries())
    if (!e.command || !(e.command->cmd.flags & command_placeholder)) entries.push_back(e);
  return normalize_separators(std::move(entries));
}

// The mnemonic mark is removed, so "&Save" reads "Save". The shortcuts follow in brackets only if
// the command has some.
std::u16string button_tooltip(const detail::command_holder& holder) {
  std::u16string text;
  for (char16_t c : holder.cmd.text)
    if (c != u'&') text += c;
  if (!holder.shortcuts.empty()) text += u"   (" + shortcut_text(holder) + u")";
  return text;
}

// Only the empty control is made here; the buttons appear with the first refresh(true).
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

// Without `force` an existing control is kept, so callers can use this to make sure there is one.
// With it the control is replaced and the new one has no buttons.
void toolbar_list::create_control(bool force) {
  if (force && toolbar_) {
    toolbar_->clicked.clear();
    // The control has to be released before the IsWindow test below, which then finds the child
    // windows that were destroyed with it. A window that still exists keeps its handle and is
    // reparented by make_control_window.
    toolbar_.reset();
    // A control window that went with its toolbar is made again by the next one.
    if (const auto list = get_list())
      for (const auto& e : toolbar_entries(*list))
        if (e.command && (e.command->cmd.flags & command_control_item) &&
            !IsWindow(e.command->cmd.control_window))
          e.command->cmd.control_window = nullptr;
  }
  if (toolbar_) return;
  std::uint32_t style = 0;
  if (options() & vis_style_focus_parent) style |= tb::style::focus_parent;
  if (options() & vis_style_host_sized) style |= tb::style::host_sized;
  if (options() & vis_menu_bar) style |= tb::style::no_tooltips;
  toolbar_ = host_->make_toolbar_control(style);
  toolbar_->set_icon_scale(host_->button_scale(options() & vis_large_buttons));
  // The group records describe what buttons of the earlier control showed, so they cannot carry
  // over to a new one.
  groups_.clear();
  toolbar_->create(parent_, {0, 0});
  // The handler captures a plain `this`, which is why the destructor and the forced path above
  // clear it before letting go of the control.
  toolbar_->clicked.push_back([this](tb::button* b, vorn::ui::click_mode mode, bool drop_down) {
    on_button_click(b, mode, drop_down);
  });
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

// The fresh control is empty, and update_buttons only changes buttons that it finds, so a refresh
// from scratch has to follow.
bool toolbar_list::recreate() {
  create_control(true);
  return true;
}

void toolbar_list::create_from_scratch() {
  create_control(false);
  // The batch also ends on the early return for a missing list, which leaves the toolbar cleared.
  update_batch batch(*toolbar_);
  toolbar_->clear();
  groups_.clear();
  const auto list = get_list();
  if (!list) return;
  for (const auto& e : toolbar_entries(*list)) {
    if (!e.command)
      toolbar_->add_separator();
    else if (e.command->cmd.flags & command_control_item)
      add_control_button(e);
    else if (e.command->cmd.flags & command_default_sub_items)
      add_group_button(e);
    else
      add_command_button(e);
  }
}

void toolbar_list::add_command_button(const list_entry& entry) {
  const auto& h = *entry.command;
  const bool menu_bar = is_menu_bar(options());
  // A menu bar shows no button for a menu that would open empty.
  if (menu_bar && entry.sublist && shown_entries(*entry.sublist).empty()) return;
  std::uint32_t state = button_state(h, menu_bar);
  // With entry_whole_button_drop the whole button opens the sublist. Otherwise the button is split
  // into a part that runs the command and a part that opens the list. Menu bar buttons carry
  // neither state.
  if (entry.sublist && !menu_bar)
    state |= (entry.flags & entry_whole_button_drop) ? tb::state::drop_down : tb::state::split;
  tb::button* b =
      toolbar_->add_button(h.cmd.id, h.cmd.text, h.cmd.description, button_tooltip(h), h.cmd.icon, state);
  if (!b) return;
  if (h.cmd.flags & command_text_label)
    b->set_display(h.cmd.icon ? tb::display::icon | tb::display::label : tb::display::label, 0);
  if (entry.sublist) b->data = entry.sublist;
}

void toolbar_list::add_group_button(const list_entry& entry) {
  if (!entry.sublist) return;
  const group_view v = view_group(*entry.sublist);
  if (v.members.empty()) return;
  // The members are in the sublist and not in the toolbar's own list, so changes to the group's
  // structure have to be listened for there. The weak pointer keeps the sublist from holding the
  // toolbar alive.
  entry.sublist->add_listener(weak_from_this());
  const auto& h = *entry.command;
  std::uint32_t state = tb::state::drop_down;
  if (!v.shown || !v.enabled) {
    state |= tb::state::disabled;
    if (!v.shown && is_menu_bar(options())) state |= tb::state::hidden;
  }
  // The button has the group's id, description and tooltip, but the label and icon of the selected
  // member. groups_ remembers that selection so that update_groups can tell when it moves.
  const auto& shown = *v.members[std::size_t(v.selected)];
  tb::button* b = toolbar_->add_button(h.cmd.id, shown.cmd.text, h.cmd.description, button_tooltip(h),
                                       shown.cmd.icon, state);
  if (!b) return;
  b->data = entry.sublist;
  groups_[h.cmd.id] = {entry.sublist, v.selected};
}

void toolbar_list::add_control_button(const list_entry& entry) {
  const auto& h = *entry.command;
  const WORD id = h.cmd.id;
  const float scale = toolbar_->icon_scale();
  // The window is not made here but when the control calls back with its own window. Widths follow
  // the scale: a control_width of 100 at scale 1.5 takes 150.
  toolbar_->add_control(
      id, [this, id](HWND toolbar_window) { return make_control_window(id, toolbar_window); },
      float(h.cmd.control_width) * scale, h.can_run() ? 0 : tb::state::disabled);
}

HWND toolbar_list::make_control_window(WORD id, HWND toolbar_window) {
  auto* h = host_->find_command(id);
  if (!h || !h->cmd.factory) return nullptr;
  auto& cmd = h->cmd;
  const auto width = std::uint64_t(float(cmd.control_width) * toolbar_->icon_scale());
  // A command has one control window, so a live one moves to the asking toolbar instead of being
  // made twice.
  if (cmd.control_window && IsWindow(cmd.control_window))
    SetParent(cmd.control_window, toolbar_window);
  else
    cmd.control_window = cmd.factory(toolbar_window, width, 0);
  HWND w = cmd.control_window;
  if (!w) return nullptr;
  // The window gets the command's id as its control id, which Windows puts into the WM_COMMAND
  // notifications a control sends to its parent.
  SetWindowLongW(w, GWL_ID, LONG(id));
  // This second factory call receives the control window itself and is also made for a reused
  // window, which may need the width for the present scale.
  cmd.factory(w, width, 1);
  if (!h->enabled) EnableWindow(w, FALSE);
  return w;
}

void toolbar_list::update_buttons() {
  const auto list = get_list();
  if (!toolbar_ || !list) return;
  update_batch batch(*toolbar_);
  for (const auto& e : toolbar_entries(*list)) {
    // Only commands with pending change bits cost any work. The bits are read here and not
    // cleared.
    if (!e.command || !e.command->change_bits) continue;
    const auto& h = *e.command;
    const std::uint32_t bits = h.change_bits;
    if (h.cmd.flags & command_control_item) {
      if ((bits & (detail::changed_visible | detail::changed_enabled)) && IsWindow(h.cmd.control_window))
        EnableWindow(h.cmd.control_window, h.can_run() ? TRUE : FALSE);
      continue;
    }
    tb::button* b = toolbar_->find(h.cmd.id);
    if (!b) continue;  // a command without a button of its own
    // A group button's label, icon and enabled state come from its members, so of the group
    // command's own changes only the text matters, for the tooltip.
    if (groups_.count(h.cmd.id)) {
      // The shown sub-command decides the rest.
      if (bits & detail::changed_text) b->set_tooltip(button_tooltip(h));
      continue;
    }
    if (bits & (detail::changed_visible | detail::changed_enabled)) set_disabled(*b, !h.can_run());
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
  // Called whatever the loop found, because a group's members are not in this list and their
  // changes would be missed there.
  update_groups();
}

void toolbar_list::update_groups() {
  for (auto& [id, g] : groups_) {
    tb::button* b = toolbar_->find(id);
    if (!b) continue;
    const group_view v = view_group(*g.sublist);
    if (v.members.empty()) continue;  // emptied: the structure change rebuilds the buttons
    set_disabled(*b, !v.shown || !v.enabled);
    const auto& shown = *v.members[std::size_t(v.selected)];
    // The button is redrawn if another member is now selected or if the selected one changed its
    // text or icon. If member 2 gets checked while member 0 was shown, the button takes the label
    // and icon of member 2.
    if (v.selected != g.selected || (shown.change_bits & (detail::changed_text | detail::changed_icon))) {
      g.selected = v.selected;
      b->set_label(shown.cmd.text);
      b->set_image(shown.cmd.icon);
    }
  }
}

void toolbar_list::on_button_click(tb::button* button, vorn::ui::click_mode mode, bool drop_down) {
  if (!button) return;
  // On a menu bar each click goes to the menu code, whichever part of the button was hit.
  if (is_menu_bar(options()))
    show_main_menu(button, mode);
  else if (drop_down)
    show_dropdown(button, mode);
  else
    host_->run_clicked_command(WORD(button->id), GetParent(window()));
}

// Takes an id and looks the button up each time, since the buttons may have been rebuilt while a
// menu was open. A button that is gone is ignored.
void toolbar_list::set_pressed_look(int button_id, bool on) {
  tb::button* b = toolbar_ ? toolbar_->find(button_id) : nullptr;
  if (!b) return;
  if (on) {
    b->set_state(tb::state::pressed_look | tb::state::checked, 0);
    return;
  }
  // The checked bit goes back to the command's own.
  const auto* h = host_->find_command(WORD(button_id));
  b->set_state(h && h->checked ? tb::state::checked : 0, tb::state::pressed_look | tb::state::checked);
}

void toolbar_list::show_dropdown(tb::button* button, vorn::ui::click_mode mode) {
  const auto sublist = sublist_of(*button);
  const int id = button->id;
  if (!sublist) {
    // Nothing to open: the button is an ordinary one.
    host_->run_clicked_command(WORD(id), GetParent(window()));
    return;
  }
  // The menu runs a message loop in which the last outside reference to this list may go; this one
  // keeps it alive to the end of the call.
  const auto keep = shared_from_this();
  const POINT anchor = menu_anchor(*toolbar_, *button);
  set_pressed_look(id, true);
  std::optional<unsigned short> chosen;
  {
    // Releases the button however the menu ends, exceptions included, and before the chosen
    // command runs.
    struct release {
      toolbar_list* self;
      int id;
      ~release() { self->set_pressed_look(id, false); }
    } pressed{this, id};
    chosen = vorn::menu::show_popup_menu(parent_, get_items(shown_entries(*sublist)),
                                         {int(anchor.x), int(anchor.y)}, mode);
  }
  if (chosen) host_->execute_command(*chosen);
}

void toolbar_list::show_main_menu(tb::button* button, vorn::ui::click_mode mode) {
  if (!button || !toolbar_) return;
  const int clicked_id = button->id;
  // The flag is also set while keep_bar_highlight runs. menu_pages_ is empty then and no menu is
  // running, so a call in that state does nothing.
  if (menu_open_) {
    // The running menu switches to the button's page.
    const auto page = menu_pages_.find(clicked_id);
    if (auto m = running_menu_bar_menu.lock(); m && page != menu_pages_.end())
      m->switch_level(page->second, mode == vorn::ui::click_mode::keyboard);
    return;
  }
  const auto control = toolbar_;
  // One page per button that shows a sublist.
  std::vector<vorn::menu::menu_level> pages;
  std::map<int, int> page_of;
  // The id of the button that now looks pressed, 0 before a page has opened. The page callbacks,
  // the hover handler and the cleanup share it, so that one button at a time has the look.
  auto current = std::make_shared<int>(0);
  const std::weak_ptr<vis_list> weak = weak_from_this();
  for (std::size_t i = 0; i < control->button_count(); ++i) {
    tb::button* b = control->at(i);
    if (!opens_page(*b)) continue;
    const auto sublist = sublist_of(*b);
    const POINT anchor = menu_anchor(*control, *b);
    const int id = b->id;
    // Page numbers count only buttons that open a page. With buttons 101, 102 and 103 where 102 is
    // disabled, 101 maps to page 0 and 103 to page 1.
    page_of[id] = int(pages.size());
    pages.push_back({{int(anchor.x), int(anchor.y)},
                     [sublist] { return get_items(shown_entries(*sublist)); },
                     [weak, current, id] {
                       const auto self = std::static_pointer_cast<toolbar_list>(weak.lock());
                       if (!self) return;
                       if (*current != 0) self->set_pressed_look(*current, false);
                       *current = id;
                       self->set_pressed_look(id, true);
                     }});
  }
  const auto start = page_of.find(clicked_id);
  if (start == page_of.end()) {
    // A menu-bar button without a menu is an ordinary button.
    host_->run_clicked_command(WORD(clicked_id), GetParent(window()));
    return;
  }

  const auto keep = shared_from_this();
  const d2d::point<int> anchor = pages[std::size_t(start->second)].anchor;
  const auto menu =
      vorn::menu::menu_window::make(std::move(pages), start->second, mode, control->window(), nullptr);
  menu_open_ = true;
  menu_pages_ = page_of;
  running_menu_bar_menu = menu;
  // Hovering another button with a page switches to it.
  const std::size_t hover_slot = control->hovered.size();
  control->hovered.push_back(
      [menu_weak = std::weak_ptr(menu), page_of, current](tb::button* b, bool entered) {
        const auto m = menu_weak.lock();
        const auto page = page_of.find(b->id);
        if (m && entered && page != page_of.end() && b->id != *current) m->switch_level(page->second, false);
      });
  std::optional<unsigned short> chosen;
  {
    struct finish {
      toolbar_list* self;
      tb::toolbar& control;
      std::size_t hover_slot;
      std::shared_ptr<int> current;
      // Runs before the chosen command or the keyboard highlight. Were menu_open_ still set, a
      // show_main_menu call made from there would return at its first check without opening
      // anything.
      ~finish() {
        running_menu_bar_menu.reset();
        if (control.hovered.size() > hover_slot)
          control.hovered.erase(control.hovered.begin() + std::ptrdiff_t(hover_slot));
        if (*current != 0) self->set_pressed_look(*current, false);
        self->menu_pages_.clear();
        self->menu_open_ = false;
      }
    } done{this, *control, hover_slot, current};
    chosen = menu->create(parent_, anchor, {});
  }
  if (chosen) {
    host_->execute_command(*chosen);
  } else if (menu->closed_by_escape()) {
    // After Escape the bar stays highlighted at the button whose page was open last. A nonzero
    // result is the id of the button whose menu the user then asked for, and 0 ends menu mode.
    if (const int next = keep_bar_highlight(*current); next != 0)
      show_main_menu(toolbar_->find(next), vorn::ui::click_mode::keyboard);
  }
}

int toolbar_list::keep_bar_highlight(int id) {
  std::vector<int> pages;
  for (std::size_t i = 0; i < toolbar_->button_count(); ++i)
    if (opens_page(*toolbar_->at(i))) pages.push_back(toolbar_->at(i)->id);
  const auto found = std::find(pages.begin(), pages.end(), id);
  if (found == pages.end()) return 0;
  std::size_t at = std::size_t(found - pages.begin());
  const auto keep = shared_from_this();
  // The loop below ends as soon as another window becomes active, so the bar does not go on taking
  // keys meant for that window.
  const HWND active = GetActiveWindow();
  std::optional<MSG> pass_on;
  int open = 0;
  {
    // Clears the highlight on all pages, not just the current one, and resets the cues and the
    // flag before a saved mouse press is dispatched.
    struct leave {
      toolbar_list* self;
      const std::vector<int>& pages;
      ~leave() {
        for (int page : pages)
          if (tb::button* b = self->toolbar_ ? self->toolbar_->find(page) : nullptr)
            b->set_state(0, tb::state::highlighted);
        if (self->toolbar_) self->toolbar_->reset_keyboard_cues();
        self->menu_open_ = false;
      }
    } done{this, pages};
    menu_open_ = true;
    toolbar_->show_keyboard_cues();
    auto highlight = [&](std::size_t index) {
      if (tb::button* b = toolbar_->find(pages[at])) b->set_state(0, tb::state::highlighted);
      at = index;
      if (tb::button* b = toolbar_->find(pages[at])) b->set_state(tb::state::highlighted, 0);
    };
    auto page_of_key = [&](char16_t ch) {
      tb::button* b = ch ? toolbar_->find_by_mnemonic(ch) : nullptr;
      return b && std::find(pages.begin(), pages.end(), b->id) != pages.end() ? b->id : 0;
    };
    highlight(at);
    for (bool done_here = false; !done_here && toolbar_ && GetActiveWindow() == active;) {
      MSG msg{};
      // The queue is only peeked at, so the idle step runs just when no message waits. A step that
      // returns false ends the mode.
      if (vorn::menu::has_loop_idle_step() && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!vorn::menu::run_loop_idle_step()) break;
        continue;
      }
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      // WM_QUIT was taken from the queue by this loop, so it is posted again with its exit code
      // for the loop outside. An error result of -1 ends the mode as well.
      if (got == 0) PostQuitMessage(int(msg.wParam));
      if (got <= 0) break;
      if (is_mouse_press(msg.message)) {
        pass_on = msg;
        break;
      }
      if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
        switch (msg.wParam) {
          case VK_LEFT:
          case VK_RIGHT: {
            const std::size_t n = pages.size();
            // Both directions wrap around. With three pages, left from 0 gives (0 + 3 - 1) % 3 = 2
            // and right from 2 gives 0. Adding n first keeps the unsigned index from going below
            // zero.
            highlight(msg.wParam == VK_RIGHT ? (at + 1) % n : (at + n - 1) % n);
            continue;
          }
          case VK_DOWN:
          case VK_UP:
          case VK_RETURN:
            open = pages[at];
            done_here = true;
            continue;
          case VK_ESCAPE:
          case VK_MENU:
          case VK_F10:
            done_here = true;
            continue;
          default:
            // Alt with a key is matched here from its key code. Without a match the key is
            // swallowed and the highlight stays.
            if (msg.message == WM_SYSKEYDOWN) {
              open = page_of_key(mnemonic_of_key(char16_t(msg.wParam)));
              done_here = open != 0;
              continue;
            }
            // Other keys only make their characters.
            TranslateMessage(&msg);
            continue;
        }
      }
      if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
        char16_t ch = char16_t(msg.wParam);
        if (ch >= u'a' && ch <= u'z') ch = char16_t(ch - u'a' + u'A');
        open = page_of_key(ch);
        done_here = open != 0;
        continue;
      }
      // Key releases are swallowed: an Alt or F10 release that reached the default window
      // procedure could start the system's own menu mode.
      if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // A click ends menu mode and then does what it does.
  if (pass_on) {
    TranslateMessage(&*pass_on);
    DispatchMessageW(&*pass_on);
  }
  return open;
}

void toolbar_list::on_menu_key(char16_t key) {
  if (!is_menu_bar(options()) || !toolbar_) return;
  const char16_t ch = mnemonic_of_key(key);
  if (!ch) return;
  // An open menu (this one's or a context menu) takes its own mnemonics first.
  auto* open = open_menu_bar_menu();
  if (!open) open = vorn::menu::current_popup_menu();
  // The innermost open menu is asked first. Only if it has no such mnemonic does the key go to the
  // bar, where show_main_menu switches the running menu's page or opens a new menu.
  if (open && deepest(open)->select_by_mnemonic(ch)) return;
  if (tb::button* b = toolbar_->find_by_mnemonic(ch)) show_main_menu(b, vorn::ui::click_mode::keyboard);
}

void toolbar_list::open_first_menu() {
  if (!is_menu_bar(options()) || !toolbar_ || menu_open_) return;
  for (std::size_t i = 0; i < toolbar_->button_count(); ++i) {
    tb::button* b = toolbar_->at(i);
    if (opens_page(*b)) {
      show_main_menu(b, vorn::ui::click_mode::keyboard);
      return;
    }
  }
}

}  // namespace vorn::commands
