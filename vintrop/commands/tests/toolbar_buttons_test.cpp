/*
 * Drives toolbar buttons, drop-down menus and the menu bar with simulated mouse and keyboard input
 * and checks what is shown and which commands run. Three fixtures build on each other: the first
 * registers groups and a hosted combo box whose state follows three slots, the second feeds steps
 * into running menu loops, and the third puts a menu bar with pages into the rebar. Menu loops
 * block their caller, so checks on an open menu run as idle steps inside the loop, and results are
 * compared after it ends. Journal entries tell which commands ran.
 */
#include <cstring>

#include "platform/base/utf.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/controls.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/window/subclass.hpp"
#include "vintrop/commands/tests/bars_fixture.hpp"
#include "vorn/ui/menu/icon_strip.hpp"

using namespace commands_test;

namespace {

// Commands for groups and control items; slot 0 picks the checked group members by bits, slot 1
// shows them, slot 2 enables the control item.
struct buttons_test : bars_test {
  // The base fixture comes first because it provides the site. Commands are registered before the
  // slots get their starting values, and UpdateCommands then works out their states.
  void SetUp() override {
    bars_test::SetUp();
    // The combo factory below creates a window of class ComboBox, so that class has to exist
    // before a toolbar asks for the control.
    tess::register_standard_controls();
    const std::uint32_t keys[] = {0xB1C0, 0xB1C1, 0xB1C2};
    std::uint64_t slots[3] = {};
    // The returned slots are not read: the predicates and the tests use 0, 1 and 2 directly, so
    // the three keys must land on exactly those.
    site->RegisterStates(keys, slots);
    std::vector<command> batch;
    const char16_t* members[] = {u"&First", u"&Second"};
    for (std::size_t i = 0; i < 2; ++i) {
      command c = make_command(i == 0 ? u"BrG1" : u"BrG2");
      c.text = members[i];
      c.icon = 0x11 + std::uint32_t(i);
      // The bit is captured by value for each member: BrG1 tests 1 and BrG2 tests 2, so a slot
      // value of 3 checks both.
      c.checked =
          predicate_function([bit = state_value(1) << i](const state_table& s) { return s[0] & bit; });
      c.visible = predicate_function([](const state_table& s) { return s[1]; });
      batch.push_back(c);
    }
    command group = make_command(u"BrGroup");
    group.flags = command_default_sub_items;
    group.description = u"Pick one";
    group.sub_items = {id(u"BrG1"), id(u"BrG2")};
    batch.push_back(group);
    command only_placeholders = make_command(u"BrEmptyGroup");
    only_placeholders.flags = command_default_sub_items;
    // Nothing in this batch registers BrPlaceholder as a command, so the group has no member to
    // show.
    only_placeholders.sub_items = {id(u"BrPlaceholder")};
    batch.push_back(only_placeholders);
    command combo = make_command(u"BrCombo");
    combo.flags = command_control_item;
    combo.control_width = 100;
    combo.enabled = predicate_function([](const state_table& s) { return s[2]; });
    combo.factory = [this](HWND w, std::uint64_t width, std::int32_t mode) -> HWND {
      // In mode 0 `w` is the parent for a new window; in other modes it is the control itself, so
      // its parent is looked up. Either way the record names the toolbar window that hosts the
      // control.
      factory_calls.push_back({mode, width, mode == 0 ? w : GetParent(w)});
      if (mode != 0) return w;
      return CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0, int(width),
                             200, w, nullptr, nullptr, nullptr);
    };
    batch.push_back(combo);
    site->RegisterCommands(batch);
    // Members visible and combo enabled. Slot 0 is not set here, so tests start with no member
    // checked.
    const std::pair<std::size_t, state_value> start[] = {{1, 1}, {2, 1}};
    site->SetStateValues(start);
    site->UpdateCommands();
  }

  struct factory_call {
    std::int32_t mode;
    std::uint64_t width;
    HWND parent;
    bool operator==(const factory_call&) const = default;
  };
  // Every call the site makes to the combo factory, in order; tests clear it to look at one phase
  // alone.
  std::vector<factory_call> factory_calls;
};

}  // namespace

// Three views of one group are compared in each case: a toolbar that lives through all state
// changes, one built fresh after the change, and a menu bar. Updating in place and building anew
// must give the same button.
TEST_F(buttons_test, group_buttons_show_their_first_checked_member) {
  auto toolbar =
      site->CreateToolbarFromItems(main, 0, {item(u"BrA"), item(u"BrGroup"), item(u"BrEmptyGroup")}, 0x30);
  auto menu_root = site->GetCommandList(0, true, 0);
  menu_root->insert_items({item(u"BrGroup")}, 0, true);
  auto menu_bar = site->CreateToolbarSharingList(main, 0, menu_root, 0x0A);
  EXPECT_EQ(buttons(toolbar),
            (std::vector<int>{id(u"BrA"), id(u"BrGroup")}));  // a group of placeholders: none
  const auto* group = control(toolbar).find(id(u"BrGroup"));
  EXPECT_EQ(group->description(), u"Pick one");
  EXPECT_EQ(group->tooltip(), u"BrGroup");
  // The pointer form of any_cast gives null for another type instead of throwing, so this checks
  // that the button carries a command list, which its drop-down needs.
  EXPECT_TRUE(std::any_cast<std::shared_ptr<command_list_impl>>(&group->data));

  using namespace tb::state;
  // With bits 2 only the second member is checked and lends its text and icon 0x12; with 3 both
  // are, and the first wins. When the members are invisible the label still follows the checked
  // one, but the button is disabled, and in the menu bar hidden as well.
  const struct {
    state_value checked_bits, visible;
    const char16_t* label;
    std::uint32_t icon, state, menu_bar_state;
  } cases[] = {
      {0, 1, u"&First", 0x11, drop_down, drop_down},  // nothing checked: the first member
      {2, 1, u"&Second", 0x12, drop_down, drop_down},
      {3, 1, u"&First", 0x11, drop_down, drop_down},
      {2, 0, u"&Second", 0x12, drop_down | disabled, drop_down | disabled | hidden},
  };
  for (const auto& c : cases) {
    const std::pair<std::size_t, state_value> values[] = {{0, c.checked_bits}, {1, c.visible}};
    // Set before the fresh toolbar is built, so that one starts out with the new state while the
    // other two have to follow it.
    site->SetStateValues(values);
    const auto fresh = site->CreateToolbarFromItems(main, 0, {item(u"BrGroup")}, 0x30);
    for (const auto& v : {toolbar, fresh, menu_bar}) {
      const auto* b = control(v).find(id(u"BrGroup"));
      ASSERT_TRUE(b);
      EXPECT_EQ(b->label(), c.label) << c.checked_bits;
      EXPECT_EQ(b->image(), c.icon) << c.checked_bits;
      EXPECT_EQ(b->state(), v == menu_bar ? c.menu_bar_state : c.state) << c.checked_bits << " " << c.visible;
    }
    // Takes the list of this round's toolbar out of the site, so that such lists do not pile up
    // from case to case.
    site->RemoveVisList(fresh->get_list_id());
  }
  // A member's new text shows at once when it is the shown one.
  site->SetCommandTexts(id(u"BrG2"), u"&Other", nullptr);
  // Slot 0 still holds 2 from the last case, which makes BrG2 the shown member.
  EXPECT_EQ(control(toolbar).find(id(u"BrGroup"))->label(), u"&Other");
}

// Follows one combo window through its life: made with the toolbar, enabled and disabled by slot
// 2, moved to a rebuilt toolbar, and taken over by another toolbar after the first is deleted.
TEST_F(buttons_test, control_items_host_the_window_of_their_factory) {
  auto toolbar = user_toolbar(u"Ctl", {item(u"BrA"), item(u"BrCombo")});
  auto& t = control(toolbar);
  const auto* button = t.find(id(u"BrCombo"));
  ASSERT_TRUE(button);
  EXPECT_EQ(button->kind(), 2);
  HWND combo = site->GetCommand(id(u"BrCombo")).control_window;
  ASSERT_TRUE(IsWindow(combo));
  EXPECT_EQ(GetParent(combo), t.window());
  // The control id equals the command id, so notifications the combo sends to its parent carry the
  // command's id.
  EXPECT_EQ(GetWindowLongW(combo, GWL_ID), LONG(id(u"BrCombo")));
  // Mode 0 makes the window, then mode 1 gets that same window back with the same width. The
  // second entry shows the parent that GetParent reports for it.
  EXPECT_EQ(factory_calls,
            (std::vector<factory_call>{{0, 130, t.window()}, {1, 130, t.window()}}));  // 100 x 1.3
  EXPECT_TRUE(IsWindowEnabled(combo));

  // The enabled state follows the command; a text change leaves the window alone.
  site->SetState(2, 0);
  EXPECT_FALSE(IsWindowEnabled(combo));
  site->SetCommandTexts(id(u"BrCombo"), u"Language", nullptr);
  EXPECT_EQ(t.find(id(u"BrCombo"))->kind(), 2);
  site->SetState(2, 1);
  EXPECT_TRUE(IsWindowEnabled(combo));

  // A new toolbar control takes the same window; nothing is made twice.
  factory_calls.clear();
  site->SetToolbarScale(2.0f);
  hl::run_until_idle();
  // The control is looked up again because `t` refers to the one from before the scale change.
  const HWND new_toolbar = control(toolbar).window();
  EXPECT_EQ(site->GetCommand(id(u"BrCombo")).control_window, combo);
  EXPECT_EQ(GetParent(combo), new_toolbar);
  EXPECT_TRUE(IsWindowVisible(combo));
  // Only a mode 1 call, with the width for the new scale: 100 x 2.0 = 200. A mode 0 entry here
  // would mean that a second window had been made.
  EXPECT_EQ(factory_calls, (std::vector<factory_call>{{1, 200, new_toolbar}}));

  // Built while disabled: the window starts disabled.
  site->SetState(2, 0);
  site->DeleteToolbar(toolbar);
  auto again = user_toolbar(u"Ctl2", {item(u"BrCombo")});
  EXPECT_EQ(GetParent(combo), control(again).window());
  EXPECT_FALSE(IsWindowEnabled(combo));
}

// ---- clicks, drop-down menus and the menu bar ---------------------------------------------------

namespace {

std::string name_of(int id) { return tess::utf16_to_utf8(command_name(WORD(id))); }

// The shown items of a menu window as "name,name" (separators "-").
std::string shown_items(const vorn::menu::menu_window* m) {
  std::string out;
  // No menu reads as an empty string, so a read with nothing open gives a plain "" and needs no
  // special case.
  if (!m) return out;
  // A null entry is a separator.
  for (const auto& e : m->entries()) out += (out.empty() ? "" : ",") + (e ? name_of(e->it.id) : "-");
  return out;
}

// The buttons of a toolbar with the pressed look (state 0x08), by name.
std::string pressed_buttons(const tb::toolbar& t) {
  // Names are joined without a separator, so a match with a single name also proves that no other
  // button is pressed.
  std::string out;
  for (std::size_t i = 0; i < t.button_count(); ++i)
    if (t.at(i)->state() & tb::state::pressed_look) out += name_of(t.at(i)->id);
  return out;
}

// Adds scripted menu loops and mouse clicks to the button commands. A menu opened by a click keeps
// its caller waiting, so the tests hand over their steps beforehand and the loop runs them when
// idle.
struct menus_test : buttons_test {
  // Runs `start`; every idle moment of a menu loop runs the next step, and a loop left without
  // steps is dismissed.
  void script(std::vector<std::function<void()>> steps, const std::function<void()>& start) {
    // `steps` is captured by reference, which holds because the callback is taken off before
    // script returns. If `start` opens no loop, no step runs, and whatever the steps would have
    // recorded stays empty.
    vorn::menu::set_loop_idle_step([&steps, i = std::size_t(0)]() mutable {
      if (i == steps.size()) return false;
      // The index moves on before the step runs, so an idle moment caused by the step itself gets
      // the next step and not the same one again.
      steps[i++]();
      return true;
    });
    start();
    vorn::menu::set_loop_idle_step(nullptr);
    clock.advance(2000);  // no double click with the next one
  }
  POINT on_screen(const std::shared_ptr<vis_list>& v, int button_id, bool arrow_part) {
    const RECT r = control(v).find(button_id)->pixel_rect();
    // The arrow is hit 3 pixels from the right edge, the main part 4 from the left, both at half
    // height. A button from 100 to 150 across and 0 to 20 down gives (147, 10) or (104, 10), then
    // turned into screen coordinates.
    POINT p{arrow_part ? r.right - 3 : r.left + 4, (r.top + r.bottom) / 2};
    ClientToScreen(control(v).window(), &p);
    return p;
  }
  void click(const std::shared_ptr<vis_list>& v, int button_id, bool arrow_part) {
    const POINT p = on_screen(v, button_id, arrow_part);
    hl::mouse_move(p);
    hl::click(hl::button::left, p);
    // Draining the queue here keeps what the click posts inside the `start` of script, while the
    // idle steps are still set.
    hl::run_until_idle();
  }
  // Entries for a button that runs its own command: the site is asked first, then the command
  // arrives. An id of 7 gives "process:7 command:7".
  static std::string sent(const char16_t* name) {
    const std::string n = std::to_string(id(name));
    return "process:" + n + " command:" + n;
  }
  // A choice from a menu leaves only the command entry, without the question before it.
  static std::string run(const char16_t* name) { return "command:" + std::to_string(id(name)); }
  static std::string joined(const std::vector<std::string>& entries) {
    std::string out;
    for (const auto& e : entries) out += (out.empty() ? "" : " ") + e;
    return out;
  }
};

}  // namespace

// Each case clicks one button, reads the open menu in the first idle step, then presses its keys
// one per step. It covers split buttons, groups and a button that merely looks like a drop-down.
TEST_F(menus_test, toolbar_clicks_run_commands_or_open_sublists_and_run_the_choice) {
  auto sub = site->GetCommandList(0, true, 0);
  sub->insert_items({item(u"BrA"), item(u"BrB")}, 0, true);
  // With the sublist flag and an own command the button has two parts: the main part runs BrD, the
  // arrow opens the sublist.
  list_item split = item(u"BrD", entry_has_sublist);
  split.sublist = sub;
  auto t = site->CreateToolbarFromItems(main, 0, {split, item(u"BrGroup"), item(u"BrC")}, 0x04);
  hl::run_until_idle();
  // A drop-down button whose user data is not a sublist is an ordinary button.
  tb::button* odd = control(t).find(id(u"BrC"));
  odd->set_state(tb::state::drop_down, 0);
  // The state says drop-down but the data holds an int, so opening must check the stored type and
  // fall back to running the command. A throwing cast would show up in the EXPECT_NO_THROW below.
  odd->data = 42;
  hl::run_until_idle();

  // The first Down selects the first item, so one Down and Return runs BrA, and two run BrG2.
  // Cases without a menu expect empty `shown` and `pressed`, since their reading step never runs.
  const struct {
    const char16_t* button;
    bool arrow_part;
    std::vector<int> keys;
    std::string shown, pressed, journal;
  } cases[] = {
      {u"BrD", false, {}, "", "", sent(u"BrD")},  // the main part of a split button
      {u"BrD", true, {VK_DOWN, VK_RETURN}, "BrA,BrB", "BrD", run(u"BrA")},
      {u"BrD", true, {VK_ESCAPE}, "BrA,BrB", "BrD", ""},
      {u"BrGroup", false, {VK_DOWN, VK_DOWN, VK_RETURN}, "BrG1,BrG2", "BrGroup", run(u"BrG2")},
      {u"BrC", false, {}, "", "", sent(u"BrC")},
  };
  for (const auto& c : cases) {
    journal().clear();
    std::string shown, pressed;
    std::vector<std::function<void()>> steps{[&] {
      shown = shown_items(vorn::menu::current_popup_menu());
      pressed = pressed_buttons(control(t));
    }};
    // One key per idle step, so the menu has handled each key before the next arrives.
    for (int k : c.keys) steps.push_back([k] { hl::key_press(k); });
    EXPECT_NO_THROW(script(steps, [&] { click(t, id(c.button), c.arrow_part); }));
    const std::string what = name_of(id(c.button)) + (c.arrow_part ? " arrow" : "");
    EXPECT_EQ(shown, c.shown) << what;
    EXPECT_EQ(pressed, c.pressed) << what;
    // The pressed look lasts only as long as the menu; it has to be gone whether an item was
    // chosen or Escape was pressed.
    EXPECT_EQ(pressed_buttons(control(t)), "") << what;
    EXPECT_EQ(joined(journal()), c.journal) << what;
  }
}

namespace {

// A menu bar in the rebar: "&File" [Alpha, Save], "&Edit" [BrC], "&View" with only a hidden
// command (no button), "&Run" without sublist; the main window's Alt keys go to it.
struct menu_bar_test : menus_test {
  // Registers the page commands, builds the root list, then makes a toolbar that shares this list
  // and hands it to the rebar and the site as the menu bar.
  void SetUp() override {
    menus_test::SetUp();
    std::vector<command> batch;
    for (auto [name, text] : {std::pair{u"BrFile", u"&File"},
                              {u"BrEdit", u"&Edit"},
                              {u"BrView", u"&View"},
                              {u"BrRun", u"&Run"},
                              {u"BrAlpha", u"&Alpha"},
                              {u"BrSave", u"&Save"}}) {
      command c = make_command(name);
      c.text = text;
      batch.push_back(c);
    }
    command hidden = make_command(u"BrHiddenOnly");
    hidden.visible = state_value(0);
    batch.push_back(hidden);
    site->RegisterCommands(batch);
    site->UpdateCommands();
    // The atom serves as the list id; the toolbar below gets the same one, and the snapshot test
    // finds the list again by it.
    auto root = site->GetCommandList(AddAtomW(u"BrMenuRoot"), true, 0);
    // Describes a page by its children; the list made from them is then reached through the
    // entry's `sublist`.
    auto page = [](const char16_t* name, std::vector<list_item> children) {
      list_item i = item(name, entry_has_sublist | entry_new_sublist);
      i.children = std::move(children);
      return i;
    };
    root->insert_items(
        {page(u"BrFile", {item(u"BrAlpha"), separator(), item(u"BrSave")}), page(u"BrEdit", {item(u"BrC")}),
         page(u"BrView", {item(u"BrHiddenOnly")}), item(u"BrRun")},
        0, true);
    menu_bar = site->CreateToolbarSharingList(bar->window(), AddAtomW(u"BrMenuRoot"), root, 0x0A);
    bar->add_band({}, control(menu_bar).window(), true);
    site->set_menu_bar(menu_bar);
    site->Relayout();
    // A plain pointer, so the `menu_bar` member is what keeps the object alive while keys are sent
    // to it.
    menu_key_target() = menu_bar.get();
    // Lets the layout settle, because the tests click at pixel positions read from the buttons.
    hl::run_until_idle();
  }
  void TearDown() override {
    // Gives up the fixture's own reference before the base classes take down what the menu bar
    // belongs to.
    menu_bar.reset();
    menus_test::TearDown();
  }
  // What shows now: the pressed button and the open page's items ("" when closed).
  std::string showing() {
    // The open menu is asked first, so a closed one gives "" even if a button were still pressed;
    // tests check the pressed look after closing separately.
    const auto* m = open_menu_bar_menu();
    if (!m) return "";
    return pressed_buttons(control(menu_bar)) + "[" + shown_items(m) + "]";
  }

  std::shared_ptr<vis_list> menu_bar;
};

}  // namespace

TEST_F(menu_bar_test, alt_letters_open_pages_arrows_switch_them_and_escape_closes) {
  // BrView is missing because its only command is hidden.
  EXPECT_EQ(buttons(menu_bar), (std::vector<int>{id(u"BrFile"), id(u"BrEdit"), id(u"BrRun")}));
  const std::string file = "BrFile[BrAlpha,-,BrSave]", edit = "BrEdit[BrC]";
  struct key {
    int vk;
    bool alt;
  };
  // Right from Edit passes over Run, which has no page, and wraps round to File. A key that closes
  // the menu ends the loop, so the reading after it never happens: Alt+E and Return leave one
  // entry in `seen`, not two.
  const struct {
    key first;
    std::vector<key> then;
    std::vector<std::string> seen;  // after the first key and after each further one
    std::string journal;
  } cases[] = {
      {{'F', true}, {{VK_RIGHT, false}, {VK_RIGHT, false}, {VK_LEFT, false}}, {file, edit, file, edit}, ""},
      {{'E', true}, {{VK_RETURN, false}}, {edit}, run(u"BrC")},
      // A mnemonic of the open page is taken before the menu bar's.
      {{'F', true}, {{'S', true}}, {file}, run(u"BrSave")},
      // Another page's letter switches pages in the same menu.
      {{'F', true}, {{'E', true}, {VK_DOWN, false}, {VK_RETURN, false}}, {file, edit, edit}, run(u"BrC")},
      // Keys that are no letters are no mnemonics (F4 is 's').
      {{'F', true}, {{VK_F4, true}}, {file, file}, ""},
      // A button without a page runs its command.
      {{'R', true}, {}, {}, sent(u"BrRun")},
      {{'Q', true}, {}, {}, ""},
  };
  for (const auto& c : cases) {
    journal().clear();
    std::vector<std::string> seen;
    std::vector<std::function<void()>> steps;
    auto press = [](key k) {
      if (k.alt)
        hl::key_press(k.vk, {VK_MENU});
      else
        hl::key_press(k.vk);
    };
    // The first step only looks: the first key was already pressed by `start`, and it is what
    // opened the loop.
    steps.push_back([&] { seen.push_back(showing()); });
    for (const key& k : c.then)
      steps.push_back([&, k] { press(k); });  // the menu's loop takes the key before the next step
    std::vector<std::function<void()>> observed;
    // Puts a reading after each key. Two further keys turn look, key, key into look, key, look,
    // key, look.
    for (std::size_t i = 0; i < steps.size(); ++i) {
      observed.push_back(steps[i]);
      if (i > 0) observed.push_back([&] { seen.push_back(showing()); });
    }
    script(observed, [&] {
      press(c.first);
      // Alt and the letter are only queued by the press; the menu loop starts, and the steps run,
      // while the queue is drained here.
      hl::run_until_idle();
    });
    const std::string what = std::string(1, char(c.first.vk)) + " then " + std::to_string(c.then.size());
    EXPECT_EQ(seen, c.seen) << what;
    EXPECT_EQ(joined(journal()), c.journal) << what;
    // Whatever the keys did, the menu must be closed by now, either by them or by the loop running
    // out of steps.
    EXPECT_EQ(showing(), "") << what;
    EXPECT_FALSE(menu_bar->is_menu_open()) << what;
    EXPECT_EQ(pressed_buttons(control(menu_bar)), "") << what;
  }
}

// Escape steps out of menu mode one level at a time: the open page closes and its title stays
// highlighted (the arrows move it, Down or a letter open a page), then the highlight goes, and
// only then does the window get the key.
TEST_F(menu_bar_test, escape_closes_the_page_then_the_title_highlight_then_reaches_the_window) {
  // Static because a lambda that captures nothing is needed to convert to a SUBCLASSPROC; it is
  // reset in each case, as it keeps its value between them.
  static int escapes_seen = 0;
  escapes_seen = 0;
  const SUBCLASSPROC count_escapes = [](HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    if (msg == WM_KEYDOWN && wp == VK_ESCAPE) ++escapes_seen;
    // Passes every message on, so counting does not change how the main window behaves.
    return DefSubclassProc(w, msg, wp, lp);
  };
  SetWindowSubclass(main, count_escapes, 1, 0);
  auto highlighted = [&] {
    std::string out;
    for (std::size_t i = 0; i < control(menu_bar).button_count(); ++i)
      if (control(menu_bar).at(i)->state() & tb::state::highlighted)
        out += name_of(control(menu_bar).at(i)->id);
    return out;
  };
  // Page and highlight in one string: "|BrFile" is a closed page with its title still highlighted,
  // "|" means that menu mode is over.
  auto now = [&] { return showing() + "|" + highlighted(); };
  const std::string file = "BrFile[BrAlpha,-,BrSave]|", edit = "BrEdit[BrC]|";
  // Run has no page, so Left from File goes straight to Edit, and a second Left returns to File.
  // With only two pages, Left and Right both lead to the other one.
  const struct {
    std::vector<int> keys;          // after Alt+F opened the File page
    std::vector<std::string> seen;  // after Alt+F and after each key
    std::string journal;
  } cases[] = {
      {{VK_ESCAPE, VK_ESCAPE}, {file, "|BrFile", "|"}, ""},
      {{VK_ESCAPE, VK_RIGHT, VK_DOWN}, {file, "|BrFile", "|BrEdit", edit}, ""},
      {{VK_ESCAPE, VK_LEFT, VK_LEFT, VK_RETURN}, {file, "|BrFile", "|BrEdit", "|BrFile", file}, ""},
      // A letter opens its page; Escape there comes back to the highlight.
      {{VK_ESCAPE, 'E', VK_ESCAPE, VK_ESCAPE}, {file, "|BrFile", edit, "|BrEdit", "|"}, ""},
      {{VK_ESCAPE, VK_DOWN, VK_RETURN}, {file, "|BrFile", file, "|"}, run(u"BrAlpha")},
      // Alt leaves menu mode as Escape does.
      {{VK_ESCAPE, VK_MENU}, {file, "|BrFile", "|"}, ""},
  };
  for (const auto& c : cases) {
    journal().clear();
    escapes_seen = 0;
    std::vector<std::string> seen;
    std::vector<std::function<void()>> steps{[&] { seen.push_back(now()); }};
    for (int key : c.keys) {
      // Key and reading are separate steps, so the reading sees the state after the loop has dealt
      // with the key.
      steps.push_back([key] { hl::key_press(key); });
      steps.push_back([&] { seen.push_back(now()); });
    }
    script(steps, [&] {
      hl::key_press('F', {VK_MENU});
      hl::run_until_idle();
    });
    // A step that no loop was left to run reads the closed state.
    if (seen.size() < c.seen.size()) seen.push_back(now());
    // Every row begins with Escape, so the second key is the one that tells the cases apart.
    const std::string what = "keys " + std::to_string(c.keys.size()) + " first " + std::to_string(c.keys[1]);
    EXPECT_EQ(seen, c.seen) << what;
    EXPECT_EQ(joined(journal()), c.journal) << what;
    EXPECT_FALSE(menu_bar->is_menu_open()) << what;
    // The Escapes used to leave the page and the highlight must have been consumed by menu mode.
    // Only the one pressed next, with menu mode over, may reach the window and raise the count to
    // 1.
    EXPECT_EQ(escapes_seen, 0) << what;
    hl::key_press(VK_ESCAPE);
    hl::run_until_idle();
    EXPECT_EQ(escapes_seen, 1) << what;
    EXPECT_EQ(now(), "|") << what;
  }
  // The procedure and the id 1 together name the subclass, so both must match the call that set
  // it.
  RemoveWindowSubclass(main, count_escapes, 1);
}

TEST_F(menu_bar_test, pressing_a_button_opens_its_page_and_hovering_another_switches) {
  std::vector<std::string> seen;
  // Starts as the value that is not expected, so reading `mouse` later proves that the step really
  // ran and stored it.
  vorn::ui::click_mode mode = vorn::ui::click_mode::keyboard;
  script({[&] {
            seen.push_back(showing());
            mode = open_menu_bar_menu()->mode();
            // The move is made at the end of a step and its effect read at the start of the next,
            // after the loop has handled it.
            hl::mouse_move(on_screen(menu_bar, id(u"BrEdit"), false));
          },
          [&] {
            seen.push_back(showing());
            // A second activation switches pages without a second menu.
            std::static_pointer_cast<toolbar_list>(menu_bar)->show_main_menu(
                control(menu_bar).find(id(u"BrFile")), vorn::ui::click_mode::mouse);
            // Read at once in the same step: the call switches the open menu in place and returns,
            // without starting a loop of its own.
            seen.push_back(showing());
            hl::mouse_move(on_screen(menu_bar, id(u"BrRun"), false));  // no page: stays
          },
          [&] { seen.push_back(showing()); }},
         [&] { click(menu_bar, id(u"BrFile"), false); });
  EXPECT_EQ(mode, vorn::ui::click_mode::mouse);
  EXPECT_EQ(seen, (std::vector<std::string>{"BrFile[BrAlpha,-,BrSave]", "BrEdit[BrC]",
                                            "BrFile[BrAlpha,-,BrSave]", "BrFile[BrAlpha,-,BrSave]"}));
  EXPECT_EQ(showing(), "");
  // Opening and switching pages runs nothing, and neither does hovering Run, although a click
  // there would run its command.
  EXPECT_TRUE(journal().empty());
}

namespace {

// Icons as solid squares, one colour per hash (grey when disabled).
struct square_icons final : vorn::ui::icon_strip_renderer {
  // Draws all icons into one bitmap, px high and px times the number of hashes wide, with one cell
  // per hash in the given order.
  vorn::ui::icon_strip render_strip(ID2D1RenderTarget* target, const std::vector<std::uint32_t>& hashes,
                                    int px, int option) override {
    static const std::uint32_t colours[] = {0xFF2E7D32u, 0xFFE65100u, 0xFF1565C0u, 0xFF6A1B9Au};
    const auto row = std::size_t(px) * hashes.size();
    std::vector<std::uint32_t> pixels(row * std::size_t(px), 0u);
    for (std::size_t cell = 0; cell < hashes.size(); ++cell) {
      // The hashes used below, 0x11 to 0x14, leave remainders 1, 2, 3 and 0, so each gets a colour
      // of its own.
      const std::uint32_t colour = option == 0 ? colours[hashes[cell] % 4] : 0xFF9A9A9Au;
      // Two pixels stay transparent on every side: at px 16 the square covers rows and columns 2
      // to 13 of its cell.
      for (int y = 2; y < px - 2; ++y) {
        auto* first = pixels.data() + std::size_t(y) * row + cell * std::size_t(px);
        std::fill(first + 2, first + px - 2, colour);
      }
    }
    const auto format = D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED);
    tess::com_ptr<ID2D1Bitmap> bitmap;
    // The pitch is in bytes, four for each pixel of the whole strip's row. A failed bitmap gives
    // back an empty strip.
    if (FAILED(target->CreateBitmap(D2D1::SizeU(UINT32(row), UINT32(px)), pixels.data(), UINT32(row * 4),
                                    D2D1::BitmapProperties(format, 96, 96), bitmap.put())))
      return {};
    return {std::move(bitmap), px, int(hashes.size())};
  }
};

}  // namespace

// Builds a toolbar and a File page holding the different kinds of items, then saves pictures of
// both in light and dark colours. Apart from the combo's face the pictures are not compared with
// anything; the test checks that they could be made.
TEST_F(menu_bar_test, snapshots_of_a_toolbar_with_a_group_a_control_and_a_drop_down_and_of_an_open_page) {
  square_icons icons;
  // The renderer is a local object set for the whole process, so it has to be taken off again at
  // the end of the test.
  vorn::ui::set_icon_strip_renderer(&icons);
  site->SetCommandIcon(id(u"BrAlpha"), 0x11);
  site->SetCommandIcon(id(u"BrA"), 0x13);
  site->SetCommandIcon(id(u"BrD"), 0x14);
  site->SetCommandTexts(id(u"BrD"), u"&Open", nullptr);
  const std::pair<std::u16string_view, WORD> keys[] = {{u"Ctrl+S", id(u"BrSave")},
                                                       {u"Ctrl+Shift+A", id(u"BrAlpha")}};
  site->AddShortcutTexts(keys);
  // A recent document with the icon of its file type.
  command recent = make_command(u"BrRecent1");
  recent.text = u"&1 /home/user/notes.txt";
  register_all(*site, {recent});
  // A solid square with two white bars, in columns 4 and 11 of rows 3 to 12, easy to tell from the
  // plain squares of the strip.
  std::vector<std::uint32_t> pixels(16 * 16, 0xFF2E7D32);
  for (int i = 3; i < 13; ++i)
    pixels[std::size_t(i * 16 + 4)] = pixels[std::size_t(i * 16 + 11)] = 0xFFFFFFFF;
  HICON icon = tess::gfx::create_icon(16, 16, pixels);
  site->SetCommandIconHandle(id(u"BrRecent1"), icon);
  DestroyIcon(icon);
  // Entry 0 is the File page, inserted first in SetUp. The menu bar shares this list, so the added
  // items appear in its page.
  const auto file_page = site->GetCommandList(AddAtomW(u"BrMenuRoot"), false, 0)->entries()[0].sublist;
  file_page->insert_items({separator(), item(u"BrRecent1")}, 0, true);
  // The value 2 checks BrG2, so the group button shows the second member's text and icon.
  const std::pair<std::size_t, state_value> checked[] = {{0, 2}};
  site->SetStateValues(checked);
  site->UpdateCommands();

  auto sub = site->GetCommandList(0, true, 0);
  sub->insert_items({item(u"BrA"), item(u"BrB")}, 0, true);
  list_item split = item(u"BrD", entry_has_sublist);
  split.sublist = sub;
  auto t = site->CreateToolbarFromItems(
      main, 0, {item(u"BrA"), separator(), split, item(u"BrGroup"), item(u"BrCombo")}, 0x04);
  HWND combo = site->GetCommand(id(u"BrCombo")).control_window;
  // Gives the combo a selected text, so that its face is drawn with content.
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"English"));
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  SetWindowPos(control(t).window(), nullptr, 10, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

  // Dark comes second on the same windows, so the change of colours on existing controls is
  // covered too.
  for (const bool dark : {false, true}) {
    const std::string suffix = dark ? "_dark.png" : "_light.png";
    vorn::menu::set_menu_colors(dark ? &vorn::menu::dark_menu_colors() : &vorn::menu::light_menu_colors());
    bar_colors = dark ? vorn::rebar::dark_rebar_colors() : vorn::rebar::light_rebar_colors();
    for (auto* c : {&control(t), &control(menu_bar)}) {
      if (dark)
        c->set_colors(tb::dark_toolbar_colors());
      else
        c->reset_colors();
    }
    // The windows may already have been painted in the previous colours; all of them, children
    // included, are marked for repainting before the pictures are taken.
    RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    hl::run_until_idle();
    UpdateWindow(control(t).window());
    UpdateWindow(bar->window());
    const std::string toolbar_png = std::string(TESS_TEST_OUTPUT_DIR) + "/toolbar_items" + suffix;
    EXPECT_TRUE(hl::save_png(control(t).window(), toolbar_png)) << toolbar_png;
    // The hosted combo box takes the toolbar's look: its face beside the text.
    if (cairo_surface_t* face = hl::snapshot(combo)) {
      const int w = cairo_image_surface_get_width(face), h = cairo_image_surface_get_height(face);
      const auto* row =
          cairo_image_surface_get_data(face) + std::ptrdiff_t(h / 2) * cairo_image_surface_get_stride(face);
      std::uint32_t pixel = 0;
      // Samples the middle row at two thirds of the width, to the right of the short text. A face
      // 130 wide gives column 86, at byte 344 of the row.
      std::memcpy(&pixel, row + std::ptrdiff_t(w * 2 / 3) * 4, 4);
      // Green sits in bits 8 to 15 of the pixel. The limits are wide apart, so small changes to a
      // palette do not fail the test but a face in the wrong theme does.
      const int green = int((pixel >> 8) & 0xFF);
      if (dark)
        EXPECT_LT(green, 0x60) << "combo face " << std::hex << pixel;
      else
        EXPECT_GT(green, 0xD0) << "combo face " << std::hex << pixel;
      cairo_surface_destroy(face);
    } else {
      ADD_FAILURE() << "no combo box snapshot";
    }

    // Set only inside the step, so the check after the script also fails when the page never
    // opened.
    bool saved = false;
    script({[&] {
             RECT r{};
             GetWindowRect(control(menu_bar).window(), &r);
             const std::string name = std::string(TESS_TEST_OUTPUT_DIR) + "/menu_bar_page" + suffix;
             // The screen from its origin, cut to the menu bar and the page below it, on the
             // rebar's background where no window painted.
             cairo_surface_t* screen = hl::compose_screen({0, 0, 600, 240});
             cairo_surface_t* cut = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 420, 190);
             cairo_t* cr = cairo_create(cut);
             const D2D1_COLOR_F& back = bar_colors.background;
             cairo_set_source_rgb(cr, back.r, back.g, back.b);
             cairo_paint(cr);
             // The shift brings the menu bar's top left corner to the origin of the cut: with the
             // bar at (8, 30), that screen pixel lands on (0, 0).
             cairo_set_source_surface(cr, screen, -r.left, -r.top);
             cairo_paint(cr);
             cairo_destroy(cr);
             saved = screen && cairo_surface_write_to_png(cut, name.c_str()) == CAIRO_STATUS_SUCCESS;
             cairo_surface_destroy(cut);
             if (screen) cairo_surface_destroy(screen);
           }},
           [] {
             hl::key_press('F', {VK_MENU});
             hl::run_until_idle();
           });
    EXPECT_TRUE(saved);
  }
  // Both settings are global and would carry over into later tests; the renderer would also point
  // to an object that is gone.
  vorn::menu::set_menu_colors(nullptr);
  vorn::ui::set_icon_strip_renderer(nullptr);
}

TEST_F(menu_bar_test, alt_letters_go_to_an_open_context_menu_first) {
  auto menu = site->CreateMenuFromItems(0, {item(u"BrAlpha"), item(u"BrSave")});
  WORD chosen = 0;
  // The key is pressed inside the context menu's own loop while the menu bar is still the target
  // for Alt keys. The context menu has to take it, and no page may open.
  script({[] { hl::key_press('S', {VK_MENU}); }},
         [&] { chosen = site->ShowContextMenu(menu, 300, 300, 0x01, 0); });
  EXPECT_EQ(chosen, id(u"BrSave"));
  EXPECT_EQ(showing(), "");
}
