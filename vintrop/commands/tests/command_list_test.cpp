/*
 * Exercises command lists without windows: editing them, finding and enumerating them through the
 * site, filtering their entries for display, and telling visual lists about changes. Most tests
 * take anonymous lists from a fresh site and compare command ids in order, with `separator_id` for
 * separators. A command must be registered with the site before an entry can name it. A change to
 * a list or a command sets bits in `pending_changes` of the visual lists registered with it, also
 * when it lies in a sublist, and a refresh by the site clears them.
 */
#include "vintrop/commands/tests/site_fixture.hpp"

using namespace commands_test;

namespace {

// A visual list that records its refreshes.
class recording_vis_list : public vis_list {
 public:
  using vis_list::vis_list;
  // Records the argument and does nothing else, so `pending_changes` stays as the lists set it
  // until a test clears it.
  void refresh(bool from_scratch) override { refreshes.push_back(from_scratch); }
  std::vector<bool> refreshes;
};

// Registers four plain commands, one that is never visible and one with default sub-items.
// `UpdateCommands` then evaluates them, so that LsHidden counts as hidden from the start.
struct list_test : ::testing::Test {
  void SetUp() override {
    std::vector<command> batch;
    for (const char16_t* name : {u"LsA", u"LsB", u"LsC", u"LsD"}) batch.push_back(make_command(name));
    command hidden = make_command(u"LsHidden");
    hidden.visible = state_value(0);
    batch.push_back(hidden);
    command parent = make_command(u"LsParent");
    parent.flags = command_default_sub_items;
    parent.sub_items = {make_command_id(u"LsC"), separator_id, make_command_id(u"LsD")};
    batch.push_back(parent);
    site->RegisterCommands(batch);
    site->UpdateCommands();
  }
  static WORD id(const char16_t* name) { return make_command_id(name); }
  static list_item item(const char16_t* name, std::uint16_t flags = 0) { return {{}, {}, id(name), flags}; }
  // A default-made item, with no command id, is a separator.
  static list_item separator() { return {}; }
  std::shared_ptr<command_list_impl> fresh_list() { return site->GetCommandList(0, true, 0); }
  // Turns names into ids for comparison; a null name stands for a separator.
  std::vector<WORD> ids(const std::vector<const char16_t*>& names) {
    std::vector<WORD> out;
    for (auto* n : names) out.push_back(n ? id(n) : separator_id);
    return out;
  }

  tess::com_ptr<CommandSiteExImpl> site = make_site();
};

}  // namespace

TEST_F(list_test, insert_positions_follow_anchor_and_side) {
  // With anchor 0 the side chooses the start (`false`) or the end (`true`). Otherwise LsD lands
  // next to the anchor: before LsB or after LsA both give A, D, B.
  const struct {
    WORD anchor;
    bool after;
    std::vector<const char16_t*> expected;
  } cases[] = {
      {0, false, {u"LsD", u"LsA", u"LsB"}},          {0, true, {u"LsA", u"LsB", u"LsD"}},
      {id(u"LsB"), false, {u"LsA", u"LsD", u"LsB"}}, {id(u"LsA"), true, {u"LsA", u"LsD", u"LsB"}},
      {id(u"LsC"), false, {u"LsA", u"LsB", u"LsD"}},  // absent anchor: at the end
  };
  for (const auto& c : cases) {
    auto list = fresh_list();
    list->insert_items({item(u"LsA"), item(u"LsB")}, id(u"LsC"), false);  // empty list: any anchor
    list->insert_items({item(u"LsD")}, c.anchor, c.after);
    EXPECT_EQ(list->get_command_ids(true), ids(c.expected)) << c.anchor << c.after;
  }
  auto list = fresh_list();
  list->insert_items({item(u"LsA")}, 0, true);
  // LsB is valid, but the unknown id after it refuses the whole call, so the list keeps only LsA.
  EXPECT_THROW(list->insert_items({item(u"LsB"), {{}, {}, AddAtomW(u"LsUnknown"), 0}}, 0, true),
               item_not_found);
  EXPECT_EQ(list->get_command_ids(true), ids({u"LsA"}));
  // Inserting needs a list that is owned by a `shared_ptr`; one on the stack throws.
  command_list_impl unshared(nullptr, 0, 0);
  EXPECT_THROW(unshared.insert_items({item(u"LsA")}, 0, true), std::bad_weak_ptr);
}

TEST_F(list_test, index_operations_move_swap_and_check_their_range) {
  auto list = fresh_list();
  list->insert_items({item(u"LsA"), item(u"LsB"), item(u"LsC"), item(u"LsD")}, 0, true);
  // The target counts positions before the move: LsA goes in front of the entry at 3, LsD, and so
  // ends up at index 2.
  list->move_item(0, 3);
  EXPECT_EQ(list->get_command_ids(true), ids({u"LsB", u"LsC", u"LsA", u"LsD"}));
  list->move_item(3, 0);
  EXPECT_EQ(list->get_command_ids(true), ids({u"LsD", u"LsB", u"LsC", u"LsA"}));
  list->move_item(1, 4);  // to the end
  list->move_item(2, 2);
  EXPECT_EQ(list->get_command_ids(true), ids({u"LsD", u"LsC", u"LsA", u"LsB"}));
  // From D, C, A, B the swap gives B, C, A, D. The separator goes to the end, LsA to the front,
  // and removing index 1 takes LsB out again.
  list->swap_items(0, 3);
  list->insert_separator_at(4);
  list->insert_command_at(id(u"LsA"), 0);
  list->remove_at(1);
  EXPECT_EQ(list->get_command_ids(true), ids({u"LsA", u"LsC", u"LsA", u"LsD", nullptr}));
  // `false` leaves the separators out.
  EXPECT_EQ(list->get_command_ids(false), ids({u"LsA", u"LsC", u"LsA", u"LsD"}));
  EXPECT_EQ(list->index_of(id(u"LsA")), 0);
  EXPECT_EQ(list->index_of(id(u"LsB")), -1);
  EXPECT_TRUE(list->contains(separator_id));

  // With five entries, indexes 0 to 4 name an entry. Insertions and move targets may also be 5,
  // the end, so only 6 is out of range for them.
  EXPECT_THROW(list->remove_at(5), std::out_of_range);
  EXPECT_THROW(list->insert_command_at(id(u"LsA"), 6), std::out_of_range);
  EXPECT_THROW(list->move_item(5, 0), std::out_of_range);
  EXPECT_THROW(list->move_item(0, 6), std::out_of_range);
  EXPECT_THROW(list->swap_items(0, 5), std::out_of_range);
  EXPECT_EQ(list->entry_count(), 5u);

  // Each id removes its first occurrence only, so the second LsA stays. The separator id removes
  // nothing, and LsB, which is absent, is ignored.
  const WORD remove[] = {separator_id, id(u"LsA"), id(u"LsB")};
  list->remove_commands(remove);
  EXPECT_EQ(list->get_command_ids(true), ids({u"LsC", u"LsA", u"LsD", nullptr}));
}

TEST_F(list_test, site_lists_are_found_by_id_and_anonymous_ones_are_not) {
  const WORD named = AddAtomW(u"LsNamedList");
  auto list = site->GetCommandList(named, true, 0x03);
  EXPECT_EQ(site->GetCommandList(named, false, 0), list);
  // The second lookup passed kind 0, which does not change the kind of an existing list.
  EXPECT_EQ(list->get_kind(), 0x03u);
  site->GetCommandList(0, true, 0);  // takes counter value 0
  auto anonymous = site->GetCommandList(0, true, 0);
  EXPECT_EQ(anonymous->get_list_id(), 1);
  // The number of an anonymous list is no key: looking it up fails even while the list is alive.
  EXPECT_THROW(site->GetCommandList(anonymous->get_list_id(), false, 0), item_not_found);
  site->RemoveCommandList(named);
  // Removing an id that is already gone is allowed.
  site->RemoveCommandList(named);
  EXPECT_THROW(site->GetCommandList(named, false, 0), item_not_found);
}

TEST_F(list_test, separators_are_normalised_and_menus_hide_empty_sublists) {
  auto list = fresh_list();
  list->insert_items({separator(), item(u"LsA"), separator(), separator(), item(u"LsB"), separator()}, 0,
                     true);
  // The list itself keeps all six entries; separators are only normalised in what `shown_entries`
  // returns.
  EXPECT_EQ(list->get_command_ids(true).size(), 6u);
  std::vector<WORD> shown;
  for (const auto& e : shown_entries(*list)) shown.push_back(e.id());
  EXPECT_EQ(shown, ids({u"LsA", nullptr, u"LsB"}));
  EXPECT_TRUE(normalize_separators({list_entry{}}).empty());

  auto hidden_only = fresh_list();
  hidden_only->insert_items({separator(), item(u"LsHidden")}, 0, true);
  auto menu = fresh_list();
  // LsA is visible itself, but its sublist holds just a separator and a hidden command, so the
  // entry is left out.
  list_item sub = item(u"LsA", entry_has_sublist);
  sub.sublist = hidden_only;
  // With `entry_new_sublist` the insertion builds the sublist from `children`, instead of taking a
  // ready one from `sublist`.
  list_item built = item(u"LsB", entry_has_sublist | entry_new_sublist);
  built.children = {item(u"LsC")};
  menu->insert_items({sub, built, item(u"LsParent"), item(u"LsHidden")}, 0, true);
  shown.clear();
  for (const auto& e : shown_entries(*menu)) shown.push_back(e.id());
  EXPECT_EQ(shown, ids({u"LsB", u"LsParent"}));
  // The command's own sub-items become a new sublist.
  EXPECT_EQ(menu->entries()[2].sublist->get_command_ids(true), ids({u"LsC", nullptr, u"LsD"}));
}

TEST_F(list_test, changes_reach_the_visual_lists_of_every_tree_sharing_a_sublist) {
  auto shared_sub = fresh_list();
  shared_sub->insert_items({item(u"LsC")}, 0, true);
  auto tree = fresh_list();
  list_item with_sub = item(u"LsA", entry_has_sublist);
  with_sub.sublist = shared_sub;
  tree->insert_items({with_sub}, 0, true);
  auto clone = tree->clone_list();
  // Cloning copies the entries but shares their sublists, which is how one sublist comes to belong
  // to two trees.
  EXPECT_EQ(clone->entries()[0].sublist, shared_sub);

  auto first = std::make_shared<recording_vis_list>(1, tree, 0);
  auto second = std::make_shared<recording_vis_list>(2, clone, 0);
  first->register_with_lists();
  second->register_with_lists();
  first->register_with_lists();  // registered once only
  EXPECT_EQ(shared_sub->listener_count(), 2u);
  // Registering again adds no second listener, but each call still refreshes from scratch.
  EXPECT_EQ(first->refreshes, (std::vector<bool>{true, true}));

  shared_sub->insert_separator_at(0);
  // The edit was made in the sublist, yet both visual lists are marked, each through its own tree.
  // Nothing is refreshed yet.
  EXPECT_EQ(first->pending_changes, 0x10u);
  EXPECT_EQ(second->pending_changes, 0x10u);
  first->pending_changes = second->pending_changes = 0;

  // A text change of a command reaches every list showing it, once until the next evaluation.
  site->SetCommandTexts(id(u"LsC"), u"new", nullptr, true);
  EXPECT_EQ(first->pending_changes, 0x08u);
  first->pending_changes = 0;
  // No evaluation has run since the first text change, so this second one is not reported again.
  site->SetCommandTexts(id(u"LsC"), u"newer", nullptr, true);
  EXPECT_EQ(first->pending_changes, 0u);
  site->SetCommandIcon(id(u"LsA"), 5, true);
  // `second` was not cleared after the text change: its 0x08 is joined by 0x40 for the icon.
  EXPECT_EQ(second->pending_changes, 0x48u);

  second.reset();  // leaves every list of its tree at once
  EXPECT_EQ(shared_sub->listener_count(), 1u);
  EXPECT_EQ(clone->listener_count(), 0u);
  first.reset();
  EXPECT_EQ(tree->listener_count(), 0u);
  EXPECT_EQ(shared_sub->listener_count(), 0u);
}

TEST_F(list_test, removed_commands_leave_their_lists_and_list_lifetimes_end_memberships) {
  auto list = fresh_list();
  list->insert_items({item(u"LsA"), item(u"LsB"), item(u"LsA")}, 0, true);
  auto menu = site->CreateMenuSharingList(0, list);
  EXPECT_EQ(menu->pending_changes, 0u);
  const WORD first_a[] = {id(u"LsA")};
  list->remove_commands(first_a);
  // The second LsA still shows the command: its changes still reach the menu.
  site->SetCommandTexts(id(u"LsA"), u"A", nullptr, true);
  // 0x10 comes from removing the first LsA and 0x08 from the text change.
  EXPECT_EQ(menu->pending_changes, 0x18u);
  site->RefreshLists();
  EXPECT_EQ(menu->pending_changes, 0u);

  const WORD b[] = {id(u"LsB")};
  site->RemoveCommands(b);
  EXPECT_EQ(list->get_command_ids(true), ids({u"LsA"}));
  // The id is refused even though the new menu would have no entries.
  EXPECT_THROW(site->CreateMenuFromItems(menu->get_list_id(), {}), item_already_exists);
  EXPECT_THROW(menu->as_toolbar(), std::invalid_argument);
  // Asking for the right kind does not throw, but there is no menu to return at this point.
  EXPECT_EQ(menu->as_menu(), nullptr);
  EXPECT_EQ(site->GetVisList(menu->get_list_id()), menu);
  site->RemoveVisList(menu->get_list_id());
  EXPECT_THROW(site->GetVisList(menu->get_list_id()), item_not_found);
}

// `orphan` keeps the list alive past its site. Entries that name the site's commands go with it,
// while the separator, which names none, stays.
TEST_F(list_test, lists_outliving_the_site_drop_its_commands) {
  auto orphan = fresh_list();
  orphan->insert_items({item(u"LsA"), separator()}, 0, true);
  site.reset();
  EXPECT_EQ(orphan->get_command_ids(true), std::vector<WORD>{separator_id});
}

TEST_F(list_test, enumerations_of_lists_follow_id_order_and_kind_masks) {
  const WORD menu_root = AddAtomW(u"LsMenuRoot"), toolbar_list = AddAtomW(u"LsToolbarList");
  auto persisted = site->GetCommandList(toolbar_list, true, list_persisted | list_toolbar_content);
  site->GetCommandList(menu_root, true, list_persisted);
  std::vector<std::u16string> names;
  // A list must have all the bits of the mask: LsMenuRoot has only `list_persisted` and is left
  // out.
  site->EnumCommandLists([&](std::u16string_view name, WORD, const auto&) { names.emplace_back(name); },
                         list_persisted | list_toolbar_content);
  EXPECT_EQ(names, std::vector<std::u16string>{u"LsToolbarList"});

  // The same id already names a command list, which is no conflict, because visual lists have ids
  // of their own.
  auto menu = site->CreateMenuSharingList(menu_root, persisted);
  // The result is dropped, but the site keeps the menu, so the enumeration below finds two.
  site->CreateMenuFromItems(0, {item(u"LsA")});
  names.clear();
  site->EnumVisLists([&](std::u16string_view name, WORD, const auto&) { names.emplace_back(name); }, 0x01,
                     false);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].empty() || names[1].empty());  // the counter id has no name
  names.clear();
  site->EnumVisLists([&](std::u16string_view name, WORD, const auto&) { names.emplace_back(name); }, 0x02,
                     false);
  site->EnumVisLists([&](std::u16string_view name, WORD, const auto&) { names.emplace_back(name); }, 0x01,
                     true);
  // `names` is not cleared between the last two enumerations, so this covers both: no visual list
  // matches 0x02, and none matches 0x01 with the last argument `true`.
  EXPECT_TRUE(names.empty());
  // The lookup goes by the command list shown, and here it returns a menu.
  EXPECT_EQ(site->GetToolbarList(*persisted), menu);
}

TEST_F(list_test, toolbar_scales_default_to_one_point_three) {
  site->set_button_base_size(24, 20);
  EXPECT_FLOAT_EQ(site->GetToolbarScale(), 1.3f);
  site->SetToolbarScale(2.0f);
  // `true` uses the toolbar scale, 24 × 2.0 = 48. `false` stays at 1.3 whatever the toolbar scale
  // is, 20 × 1.3 = 26.
  EXPECT_EQ(site->GetScaledWidth(true), 48);
  EXPECT_EQ(site->GetScaledHeight(false), 26);
  EXPECT_FLOAT_EQ(site->GetScaleFactor(false), 1.3f);
  site->SetToolbarScale(0);
  EXPECT_FLOAT_EQ(site->GetToolbarScale(), 1.3f);
}

TEST_F(list_test, insertions_that_would_make_a_list_contain_itself_are_refused) {
  auto outer = fresh_list();
  auto inner = fresh_list();
  list_item holds_inner = item(u"LsA", entry_has_sublist);
  holds_inner.sublist = inner;
  outer->insert_items({holds_inner}, 0, true);
  inner->insert_items({item(u"LsB")}, 0, true);

  list_item holds_outer = item(u"LsC", entry_has_sublist);
  holds_outer.sublist = outer;
  list_item holds_itself = item(u"LsC", entry_has_sublist);
  holds_itself.sublist = inner;
  list_item nested_ancestor = item(u"LsD", entry_has_sublist | entry_new_sublist);
  nested_ancestor.children = {holds_outer};
  list_item too_deep = item(u"LsD");
  // Wraps the item from the inside out, `max_sublist_depth` + 1 times, one level more than the
  // cap.
  for (std::size_t i = 0; i <= max_sublist_depth; ++i) {
    list_item level = item(u"LsD", entry_has_sublist | entry_new_sublist);
    level.children = {too_deep};
    too_deep = level;
  }
  const struct {
    const char* what;
    list_item bad;
  } cases[] = {{"an ancestor", holds_outer},
               {"itself", holds_itself},
               {"an ancestor below new sublists", nested_ancestor},
               {"nesting past the cap", too_deep}};
  for (const auto& c : cases) {
    // The valid LsA comes first in each call and must not stay behind when the item after it is
    // refused.
    EXPECT_THROW(inner->insert_items({item(u"LsA"), c.bad}, 0, true), std::invalid_argument) << c.what;
    EXPECT_EQ(inner->get_command_ids(true), ids({u"LsB"})) << c.what;
  }
  // A sibling list may share the same sublist twice.
  auto sibling = fresh_list();
  // Using one sublist twice side by side makes no cycle, so it is accepted.
  sibling->insert_items({holds_inner, holds_inner}, 0, true);
  EXPECT_EQ(sibling->entry_count(), 2u);

  // A command whose default sub-items name itself cannot nest without end.
  command self = make_command(u"LsSelf");
  self.flags = command_default_sub_items;
  self.sub_items = {make_command_id(u"LsSelf")};
  register_all(*site, {self});
  // Registering the command works; the insertion throws, since that is where default sub-items are
  // turned into sublists.
  EXPECT_THROW(fresh_list()->insert_items({item(u"LsSelf")}, 0, true), std::invalid_argument);
}
