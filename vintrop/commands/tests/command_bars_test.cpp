/*
 * Exercises the toolbars, rebar bands, context menus and menu items that a command site makes from
 * command lists, using real controls on the headless window system. Each test registers commands
 * next to the ones of the fixture, builds a list or toolbar through the site, changes something
 * and reads the controls back. State, text and icon changes show on the buttons at once, while
 * edits of a list wait for `RefreshLists`. Handlers and the main window write to one shared
 * journal, so its order shows the route a command took.
 */
#include <cmath>

#include "platform/base/utf.hpp"
#include "platform/gfx/icon.hpp"
#include "vintrop/commands/menu_items.hpp"
#include "vintrop/commands/tests/bars_fixture.hpp"

using namespace commands_test;

namespace {

struct toolbar_test : bars_test {
  // A command enabled (or shown) by state slot 0.
  void add_slot_command(const char16_t* name, bool slot_shows = false) {
    // The predicate below captures nothing and reads index 0 instead of `slot`, so the helper
    // relies on this key getting the site's first state slot.
    const std::uint32_t key[] = {0xB0B0};
    std::uint64_t slot = 0;
    site->RegisterStates(key, &slot);
    command c = make_command(name);
    (slot_shows ? c.visible : c.enabled) = predicate_function([](const state_table& s) { return s[0]; });
    register_all(*site, {c});
    // The state starts at 0, so after this evaluation the command is disabled, or hidden with
    // `slot_shows`, until a test calls `SetState(0, 1)`.
    site->UpdateCommands();
  }
  // The centre of a button in screen coordinates, as the simulated mouse needs it. The button must
  // exist, since the result of `find` is dereferenced unchecked.
  POINT screen_point(const std::shared_ptr<vis_list>& v, int button_id) {
    RECT r = control(v).find(button_id)->pixel_rect();
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(control(v).window(), &p);
    return p;
  }
};

}  // namespace

TEST_F(toolbar_test, buttons_come_from_the_shown_entries_with_states_labels_and_sublists) {
  site->SetCommandTexts(id(u"BrA"), u"&Open", nullptr);
  const std::pair<std::u16string_view, WORD> keys[] = {{u"Ctrl+O,F3", id(u"BrA")}};
  site->AddShortcutTexts(keys);
  command labelled = make_command(u"BrLabel");
  labelled.flags = command_text_label;
  command labelled_icon = make_command(u"BrLabelIcon");
  labelled_icon.flags = command_text_label;
  labelled_icon.icon = 0x1234;
  command checked_off = make_command(u"BrCheckedOff");
  checked_off.checked = state_value(1);
  checked_off.enabled = state_value(0);
  register_all(*site, {labelled, labelled_icon, checked_off});
  site->UpdateCommands();

  // Id 0 asks for an anonymous list; both entries below share this one object as their sublist.
  auto sub = site->GetCommandList(0, true, 0);
  sub->insert_items({item(u"BrC")}, 0, true);
  list_item split = item(u"BrD", entry_has_sublist);
  split.sublist = sub;
  list_item whole = item(u"BrC", entry_has_sublist | entry_whole_button_drop);
  whole.sublist = sub;
  // The leading separator is dropped. Between BrA and BrB stand three separators and a placeholder
  // that is not shown, which together leave one separator. Id 0 lets the site choose the id of the
  // toolbar.
  auto t = site->CreateToolbarFromItems(
      main, 0,
      {separator(), item(u"BrA"), separator(), separator(), item(u"BrPlaceholder"), separator(), item(u"BrB"),
       split, item(u"BrParent"), whole, item(u"BrLabel"), item(u"BrLabelIcon"), item(u"BrCheckedOff")},
      0x30);
  EXPECT_EQ(buttons(t), (std::vector<int>{id(u"BrA"), 0, id(u"BrB"), id(u"BrD"), id(u"BrParent"), id(u"BrC"),
                                          id(u"BrLabel"), id(u"BrLabelIcon"), id(u"BrCheckedOff")}));
  auto& c = control(t);
  EXPECT_EQ(c.get_style(), tb::style::focus_parent | tb::style::host_sized);
  // No band was added for this toolbar, so its window is a direct child of the main window and not
  // of the rebar.
  EXPECT_EQ(GetParent(c.window()), main);
  const auto* open = c.find(id(u"BrA"));
  EXPECT_EQ(open->label(), u"&Open");
  // The tooltip loses the label's ampersand and lists the shortcuts with a comma and a space,
  // though they were registered as "Ctrl+O,F3".
  EXPECT_EQ(open->tooltip(), u"Open   (Ctrl+O, F3)");
  EXPECT_EQ(c.find(id(u"BrB"))->tooltip(), u"BrB");

  const struct {
    const char16_t* name;
    std::uint32_t state;
    bool has_sublist;
  } states[] = {
      {u"BrA", 0, false},
      {u"BrD", tb::state::split, true},
      {u"BrParent", tb::state::drop_down, true},  // default sub-items
      {u"BrC", tb::state::drop_down, true},       // the whole button opens the sublist
      {u"BrCheckedOff", tb::state::checked | tb::state::disabled, false},
  };
  for (const auto& s : states) {
    const auto* b = c.find(id(s.name));
    EXPECT_EQ(b->state(), s.state) << tess::utf16_to_utf8(s.name);
    EXPECT_EQ(b->data.has_value(), s.has_sublist) << tess::utf16_to_utf8(s.name);
  }
  // The cast names the exact stored type, a shared pointer to `command_list_impl`; `std::any_cast`
  // throws for any other type, even a convertible one.
  EXPECT_EQ(std::any_cast<std::shared_ptr<command_list_impl>>(c.find(id(u"BrD"))->data), sub);
  EXPECT_EQ(c.find(id(u"BrLabel"))->display(), tb::display::label);
  EXPECT_EQ(c.find(id(u"BrLabelIcon"))->display(), tb::display::icon | tb::display::label);

  EXPECT_THROW(t->as_menu(), std::invalid_argument);
  EXPECT_EQ(site->GetVisList(t->get_list_id()), t);
  // An id in use is refused rather than replaced, and one unknown command is enough to refuse a
  // whole toolbar.
  EXPECT_THROW(site->CreateToolbarFromItems(main, t->get_list_id(), {item(u"BrA")}, 0), item_already_exists);
  EXPECT_THROW(site->CreateToolbarFromItems(main, 0, {item(u"BrA"), {{}, {}, AddAtomW(u"BrUnknown"), 0}}, 0),
               item_not_found);
}

TEST_F(toolbar_test, command_changes_update_buttons_and_list_changes_rebuild_them) {
  add_slot_command(u"BrSlot");
  auto list = site->GetCommandList(AddAtomW(u"BrShared"), true, 0x03);
  list->insert_items({item(u"BrA"), item(u"BrSlot")}, 0, true);
  // The toolbar shows the caller's list itself, not a copy, so the later edits through `list` can
  // reach its buttons.
  auto t = site->CreateToolbarSharingList(main, AddAtomW(u"BrSharedBar"), list, 0x04);
  auto& c = control(t);
  EXPECT_EQ(c.find(id(u"BrSlot"))->state(), tb::state::disabled);
  site->SetState(0, 1);
  EXPECT_EQ(c.find(id(u"BrSlot"))->state(), 0u);
  site->SetCommandTexts(id(u"BrA"), u"Ay", nullptr);
  EXPECT_EQ(c.find(id(u"BrA"))->label(), u"Ay");
  site->SetCommandIcon(id(u"BrA"), 0x77);
  EXPECT_EQ(c.find(id(u"BrA"))->image(), 0x77u);
  const std::pair<std::u16string_view, WORD> keys[] = {{u"F7", id(u"BrA")}};
  site->AddShortcutTexts(keys);
  site->UpdateCommands();  // evaluation clears the change bits: the next text change shows again
  // The label already is "Ay", so the check that follows is only about F7 reaching the tooltip.
  site->SetCommandTexts(id(u"BrA"), u"Ay", nullptr);
  EXPECT_EQ(c.find(id(u"BrA"))->tooltip(), u"Ay   (F7)");

  // Anchor BrA with `false` puts the new entry before BrA.
  list->insert_items({item(u"BrB")}, id(u"BrA"), false);
  EXPECT_EQ(buttons(t), (std::vector<int>{id(u"BrA"), id(u"BrSlot")}));  // not before the refresh
  site->RefreshLists();
  EXPECT_EQ(buttons(t), (std::vector<int>{id(u"BrB"), id(u"BrA"), id(u"BrSlot")}));
  const WORD gone[] = {id(u"BrSlot")};
  // Removing a command from the site takes its button away without a call of `RefreshLists`.
  site->RemoveCommands(gone);
  EXPECT_EQ(buttons(t), (std::vector<int>{id(u"BrB"), id(u"BrA")}));
}

// The handler is asked first. If it does not take the command, the main window gets
// `QVX_WM_PROCESSCOMMAND`, and `WM_COMMAND` follows only when the answer to that is 0.
TEST_F(toolbar_test, a_click_goes_to_the_dispatcher_then_to_the_main_window) {
  auto taker = make<recording_handler>("handler", std::vector<WORD>{id(u"BrA")});
  site->AddHandler(taker.get(), priority_first);
  auto t = site->CreateToolbarFromItems(main, 0, {item(u"BrA"), item(u"BrB")}, 0x04);
  hl::run_until_idle();
  // `main_answer` is stored as the window's user data, which `main_window_proc` returns for
  // `QVX_WM_PROCESSCOMMAND`. The handler takes BrA only but is asked about BrB too, so each case
  // begins with its entry. The last two cases click the same button, which is why the clock is
  // advanced between clicks.
  const struct {
    const char16_t* button;
    LONG_PTR main_answer;
    std::vector<std::string> expected;
  } cases[] = {
      {u"BrA", 0, {"handler:8"}},
      {u"BrB",
       0,
       {"handler:8", "process:" + std::to_string(id(u"BrB")), "command:" + std::to_string(id(u"BrB"))}},
      {u"BrB", 1, {"handler:8", "process:" + std::to_string(id(u"BrB"))}},
  };
  for (const auto& c : cases) {
    journal().clear();
    SetWindowLongPtrW(main, GWLP_USERDATA, c.main_answer);
    const POINT p = screen_point(t, id(c.button));
    hl::mouse_move(p);
    hl::click(hl::button::left, p);
    hl::run_until_idle();
    clock.advance(2000);  // no double click
    EXPECT_EQ(journal(), c.expected) << tess::utf16_to_utf8(c.button) << c.main_answer;
  }
  // `taker` goes out of scope before `TearDown` releases the site, so the registration is undone
  // here, with the priority it was made with.
  site->RemoveHandler(taker.get(), priority_first);
}

TEST_F(toolbar_test, bands_show_hide_and_leave_the_rebar_with_their_toolbars) {
  auto one = user_toolbar(u"One", {item(u"BrA")});
  auto two = user_toolbar(u"Two", {item(u"BrB")});
  EXPECT_EQ(bands(), "tb-One tb-Two ");
  EXPECT_EQ(GetWindowLongW(control(one).window(), GWL_ID), LONG(one->get_list_id()));
  // `back()` on an empty vector is undefined, so the test stops here if nothing was placed.
  ASSERT_FALSE(placements.empty());
  RECT rebar_rect{};
  GetWindowRect(bar->window(), &rebar_rect);
  // The owner is told the height of the rebar, which is where the content below it starts.
  EXPECT_EQ(placements.back(), rebar_rect.bottom - rebar_rect.top);
  EXPECT_GT(placements.back(), 0);

  // A toolbar that changes size has the rebar lay out again.
  int rebar_layouts = 0;
  bar->height_listeners.push_back([&](int) { ++rebar_layouts; });
  one->get_list()->insert_items({item(u"BrC")}, 0, true);
  site->RefreshLists();
  EXPECT_EQ(buttons(one), (std::vector<int>{id(u"BrA"), id(u"BrC")}));
  EXPECT_GT(rebar_layouts, 0);

  site->ShowToolbarBand(two, false);
  EXPECT_FALSE(site->IsToolbarBandVisible(two));
  EXPECT_TRUE(site->IsToolbarBandVisible(one));
  EXPECT_EQ(bands(), "tb-One -tb-Two ");
  // Hiding a band keeps the toolbar and its list registered; only the "-" in the layout changes.
  EXPECT_EQ(site->GetToolbarList(*two->get_list()), two);

  EXPECT_EQ(site->GetRebarMode(), 0);
  site->SetRebarMode(1);
  EXPECT_EQ(site->GetRebarMode(), 1);
  EXPECT_EQ(bar->get_row_mode(), 1);

  // The id is read first because `DeleteToolbar` removes the command list along with the toolbar
  // and its band.
  const WORD list_id = one->get_list()->get_list_id();
  site->DeleteToolbar(one);
  EXPECT_EQ(bands(), "-tb-Two ");
  EXPECT_THROW(site->GetVisList(AddAtomW(u"tb-One")), item_not_found);
  EXPECT_THROW(site->GetCommandList(list_id, false, 0), item_not_found);
  site->RemoveVisList(two->get_list_id());
  EXPECT_EQ(bands(), "");
  // `two` still holds the object, so its id can be read after the site has let go of it.
  site->RemoveVisList(two->get_list_id());  // unknown ids are ignored
}

TEST_F(toolbar_test, the_toolbar_scale_is_kept_in_range_and_a_new_one_recreates_user_toolbars) {
  const float nan = std::nanf("");
  // Zero, negative and NaN give the default 1.3, and other values are limited to 0.5 through 4.
  // The 0 case runs after 2.0, which shows that 1.3 is a default and not the previous scale kept.
  const struct {
    float asked, result;
  } cases[] = {{2.0f, 2.0f}, {0.0f, 1.3f}, {-1.0f, 1.3f}, {nan, 1.3f},
               {0.2f, 0.5f}, {9.0f, 4.0f}, {0.5f, 0.5f}};
  for (const auto& c : cases) {
    site->SetToolbarScale(c.asked);
    EXPECT_FLOAT_EQ(site->GetToolbarScale(), c.result) << c.asked;
  }

  // The last case left 0.5, so the scale is put back before the toolbars are made.
  site->SetToolbarScale(1.3f);
  auto user = user_toolbar(u"Scaled", {item(u"BrA"), separator(), item(u"BrB")});
  auto pane = site->CreateToolbarFromItems(main, 0, {item(u"BrC")}, 0x30);
  // A weak pointer, because a strong one would keep the old control alive and `expired()` below
  // could not become true. The pane's control is held strongly, as it has to stay the same.
  const std::weak_ptr<tb::toolbar> user_control = user->as_toolbar();
  const auto pane_control = pane->as_toolbar();
  const HWND old_window = user->as_toolbar()->window();
  EXPECT_FLOAT_EQ(user->as_toolbar()->icon_scale(), 1.3f);

  const std::size_t layouts = placements.size();
  site->SetToolbarScale(1.3f);  // unchanged: only laid out again
  EXPECT_EQ(user->as_toolbar(), user_control.lock());
  EXPECT_EQ(placements.size(), layouts + 1);

  site->SetToolbarScale(2.0f);
  // The visual list stays the same object but gets a new control, so a control fetched before a
  // scale change must be fetched again.
  const auto recreated = user->as_toolbar();
  EXPECT_TRUE(user_control.expired());
  EXPECT_FLOAT_EQ(recreated->icon_scale(), 2.0f);
  EXPECT_EQ(buttons(user), (std::vector<int>{id(u"BrA"), 0, id(u"BrB")}));
  EXPECT_FALSE(IsWindow(old_window));
  EXPECT_TRUE(site->IsToolbarBandVisible(user));  // the band shows the new window
  EXPECT_EQ(GetParent(recreated->window()), bar->window());
  EXPECT_EQ(GetWindowLongW(recreated->window(), GWL_ID), LONG(user->get_list_id()));
  // The pane was made with other flags than a user toolbar and keeps its control through the scale
  // change.
  EXPECT_EQ(pane->as_toolbar(), pane_control);
}

TEST_F(toolbar_test, context_menus_show_the_shown_entries_and_run_or_return_the_choice) {
  command hidden = make_command(u"BrHidden");
  hidden.visible = state_value(0);
  register_all(*site, {hidden});
  site->UpdateCommands();
  // BrHidden is not shown, so the separator after it becomes a leading one and goes too; the
  // doubled one shrinks to one and the last is dropped.
  auto menu = site->CreateMenuFromItems(
      0, {item(u"BrHidden"), separator(), item(u"BrA"), separator(), separator(), item(u"BrB"), separator()});
  std::vector<int> shown;
  // Starts as a value that none of the checks expects, so a popup that was never seen cannot pass.
  vorn::ui::click_mode mode = vorn::ui::click_mode::touch;
  // Shows the menu and feeds it `keys` from the loop's idle step, one key per call. The entries
  // and the mode are recorded at step 0, before a key can change them.
  auto run = [&](std::vector<int> keys, std::uint32_t flags) {
    shown.clear();
    vorn::menu::set_loop_idle_step([&, keys, step = std::size_t(0)]() mutable {
      if (auto* m = vorn::menu::current_popup_menu(); m && step == 0) {
        mode = m->mode();
        for (const auto& e : m->entries()) shown.push_back(e ? e->it.id : 0);
      }
      if (step == keys.size()) return false;
      hl::key_press(keys[step++]);
      return true;
    });
    const WORD r = site->ShowContextMenu(menu, 100, 100, flags, 0);
    // The step refers to this test's locals and is not tied to one menu, so it is cleared as soon
    // as the menu closes.
    vorn::menu::set_loop_idle_step(nullptr);
    return r;
  };
  const std::string command_a = "command:" + std::to_string(id(u"BrA"));
  EXPECT_EQ(run({VK_DOWN, VK_RETURN}, 0), id(u"BrA"));
  EXPECT_EQ(shown, (std::vector<int>{id(u"BrA"), 0, id(u"BrB")}));
  EXPECT_EQ(mode, vorn::ui::click_mode::mouse);
  // A menu choice reaches the main window as `WM_COMMAND` alone, without the "process" entry that
  // a toolbar click leaves.
  EXPECT_EQ(journal(), std::vector<std::string>{command_a});
  journal().clear();
  EXPECT_EQ(run({VK_DOWN, VK_RETURN}, 0x01), id(u"BrA"));  // only returned
  EXPECT_TRUE(journal().empty());
  EXPECT_EQ(run({VK_ESCAPE}, 0), 0);
  EXPECT_TRUE(journal().empty());

  // Shift+F10 held: keyboard mode.
  hl::key_down(VK_SHIFT);
  hl::key_down(VK_F10);
  hl::run_until_idle();
  run({VK_ESCAPE}, 0);
  // The keys are released before the check, so a failure does not leave them held.
  hl::key_up(VK_F10);
  hl::key_up(VK_SHIFT);
  hl::run_until_idle();
  EXPECT_EQ(mode, vorn::ui::click_mode::keyboard);
}

TEST_F(toolbar_test, menu_items_carry_icons_shortcuts_states_and_live_submenus) {
  add_slot_command(u"BrSubSlot", true);
  command full = make_command(u"BrFull");
  full.icon = 0x42;
  full.checked = state_value(1);
  full.enabled = state_value(0);
  register_all(*site, {full});
  site->UpdateCommands();
  const std::uint32_t pixels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  HICON icon = tess::gfx::create_icon(2, 2, pixels);
  site->SetCommandIconHandle(id(u"BrB"), icon);
  // The id is set after the handle and the handle still wins, so the order of the two calls does
  // not decide.
  site->SetCommandIcon(id(u"BrB"), 0x43);
  DestroyIcon(icon);
  const std::pair<std::u16string_view, WORD> keys[] = {{u"Ctrl+O", id(u"BrFull")}, {u"F3", id(u"BrFull")}};
  site->AddShortcutTexts(keys);

  auto sub = site->GetCommandList(0, true, 0);
  sub->insert_items({item(u"BrSubSlot")}, 0, true);
  list_item with_sub = item(u"BrA", entry_has_sublist | entry_emphasised);
  with_sub.sublist = sub;
  auto list = site->GetCommandList(0, true, 0);
  list->insert_items({item(u"BrFull"), item(u"BrB"), with_sub, separator()}, 0, true);
  // `get_items` keeps one item per entry, even the trailing separator, which becomes an empty
  // optional. Dropping entries is left to `shown_entries`.
  const auto items = get_items(list->entries());
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(std::get<vorn::svg::imagehash_t>(items[0]->icon), 0x42u);
  EXPECT_EQ(items[0]->shortcut, u"Ctrl+O, F3");
  EXPECT_EQ(items[0]->flags, 0x03u);
  EXPECT_TRUE(std::holds_alternative<HICON>(items[1]->icon));  // the handle wins over the id
  EXPECT_EQ(items[1]->shortcut, u"");
  EXPECT_EQ(items[2]->flags, 0x0Cu);
  EXPECT_FALSE(items[3].has_value());

  // Submenus read their sublist when they open; an entry whose sublist shows nothing is hidden.
  EXPECT_TRUE(items[2]->submenu().empty());
  // Of the four entries, BrA is hidden because its sublist shows nothing, and the separator is
  // then last and dropped.
  EXPECT_EQ(shown_entries(*list).size(), 2u);
  site->SetState(0, 1);
  // `items` was built before the state change, so the submenu is read from the list at each call.
  EXPECT_EQ(items[2]->submenu().size(), 1u);
  EXPECT_EQ(shown_entries(*list).size(), 3u);
  const WORD sub_slot[] = {id(u"BrSubSlot")};
  sub->remove_commands(sub_slot);
  EXPECT_TRUE(items[2]->submenu().empty());
}
