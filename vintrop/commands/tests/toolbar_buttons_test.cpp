#include "platform/base/utf.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/controls.hpp"
#include "vintrop/commands/tests/bars_fixture.hpp"

using namespace commands_test;

namespace {

// Commands for groups and control items; slot 0 picks the checked group members by bits, slot 1
// shows them, slot 2 enables the control item.
struct buttons_test : bars_test {
  void SetUp() override {
    bars_test::SetUp();
    tess::register_standard_controls();
    const std::uint32_t keys[] = {0xB1C0, 0xB1C1, 0xB1C2};
    std::uint64_t slots[3] = {};
    site->RegisterStates(keys, slots);
    std::vector<command> batch;
    const char16_t* members[] = {u"&First", u"&Second"};
    for (std::size_t i = 0; i < 2; ++i) {
      command c = make_command(i == 0 ? u"BrG1" : u"BrG2");
      c.text = members[i];
      c.icon = 0x11 + std::uint32_t(i);
      c.checked = predicate_function([bit = state_value(1) << i](const state_table& s) { return s[0] & bit; });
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
    only_placeholders.sub_items = {id(u"BrPlaceholder")};
    batch.push_back(only_placeholders);
    command combo = make_command(u"BrCombo");
    combo.flags = command_control_item;
    combo.control_width = 100;
    combo.enabled = predicate_function([](const state_table& s) { return s[2]; });
    combo.factory = [this](HWND w, std::uint64_t width, std::int32_t mode) -> HWND {
      factory_calls.push_back({mode, width, mode == 0 ? w : GetParent(w)});
      if (mode != 0) return w;
      return CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0, int(width),
                             200, w, nullptr, nullptr, nullptr);
    };
    batch.push_back(combo);
    site->RegisterCommands(batch);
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
  std::vector<factory_call> factory_calls;
};

}  // namespace

TEST_F(buttons_test, group_buttons_show_their_first_checked_member) {
  auto toolbar = site->CreateToolbarFromItems(main, 0, {item(u"BrA"), item(u"BrGroup"), item(u"BrEmptyGroup")}, 0x30);
  auto menu_root = site->GetCommandList(0, true, 0);
  menu_root->insert_items({item(u"BrGroup")}, 0, true);
  auto menu_bar = site->CreateToolbarSharingList(main, 0, menu_root, 0x0A);
  EXPECT_EQ(buttons(toolbar), (std::vector<int>{id(u"BrA"), id(u"BrGroup")}));  // a group of placeholders: none
  const auto* group = control(toolbar).find(id(u"BrGroup"));
  EXPECT_EQ(group->description(), u"Pick one");
  EXPECT_EQ(group->tooltip(), u"BrGroup");
  EXPECT_TRUE(std::any_cast<std::shared_ptr<command_list_impl>>(&group->data));

  using namespace tb::state;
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
    site->SetStateValues(values);
    const auto fresh = site->CreateToolbarFromItems(main, 0, {item(u"BrGroup")}, 0x30);
    for (const auto& v : {toolbar, fresh, menu_bar}) {
      const auto* b = control(v).find(id(u"BrGroup"));
      ASSERT_TRUE(b);
      EXPECT_EQ(b->label(), c.label) << c.checked_bits;
      EXPECT_EQ(b->image(), c.icon) << c.checked_bits;
      EXPECT_EQ(b->state(), v == menu_bar ? c.menu_bar_state : c.state) << c.checked_bits << " " << c.visible;
    }
    site->RemoveVisList(fresh->get_list_id());
  }
  // A member's new text shows at once when it is the shown one.
  site->SetCommandTexts(id(u"BrG2"), u"&Other", nullptr);
  EXPECT_EQ(control(toolbar).find(id(u"BrGroup"))->label(), u"&Other");
}

TEST_F(buttons_test, control_items_host_the_window_of_their_factory) {
  auto toolbar = user_toolbar(u"Ctl", {item(u"BrA"), item(u"BrCombo")});
  auto& t = control(toolbar);
  const auto* button = t.find(id(u"BrCombo"));
  ASSERT_TRUE(button);
  EXPECT_EQ(button->kind(), 2);
  HWND combo = site->GetCommand(id(u"BrCombo")).control_window;
  ASSERT_TRUE(IsWindow(combo));
  EXPECT_EQ(GetParent(combo), t.window());
  EXPECT_EQ(GetWindowLongW(combo, GWL_ID), LONG(id(u"BrCombo")));
  EXPECT_EQ(factory_calls, (std::vector<factory_call>{{0, 130, t.window()}, {1, 130, t.window()}}));  // 100 x 1.3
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
  const HWND new_toolbar = control(toolbar).window();
  EXPECT_EQ(site->GetCommand(id(u"BrCombo")).control_window, combo);
  EXPECT_EQ(GetParent(combo), new_toolbar);
  EXPECT_TRUE(IsWindowVisible(combo));
  EXPECT_EQ(factory_calls, (std::vector<factory_call>{{1, 200, new_toolbar}}));

  // Built while disabled: the window starts disabled.
  site->SetState(2, 0);
  site->DeleteToolbar(toolbar);
  auto again = user_toolbar(u"Ctl2", {item(u"BrCombo")});
  EXPECT_EQ(GetParent(combo), control(again).window());
  EXPECT_FALSE(IsWindowEnabled(combo));
}
