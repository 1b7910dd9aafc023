/*
 * Runs the command site through its public calls: state slots with subscribers, registration and
 * evaluation of commands, enumeration, shortcuts with their accelerator table, icons and
 * registration from several threads. The fixture gives a fresh site and an emptied journal; the
 * recording listeners share that journal, so its text shows who was called and in which order.
 * Predicates read the state slots, and a command can run only after an evaluation, which
 * UpdateCommands or a changed state brings about. The accelerator table goes into a HACCEL
 * variable attached with build_accelerators(&table), which has to stay alive while the test
 * changes shortcuts or states.
 */
#include <algorithm>
#include <thread>

#include "platform/gfx/icon.hpp"
#include "platform/window/accelerators.hpp"
#include "vintrop/commands/shortcuts_dto.hpp"
#include "vintrop/commands/tests/site_fixture.hpp"

using namespace commands_test;

namespace {

// GoogleTest builds a new fixture object for each test, so no slots or commands carry over. The
// journal lives outside the object and must be cleared by hand, or entries of the previous test
// would show up in the comparisons.
struct site_test : ::testing::Test {
  void SetUp() override { journal().clear(); }
  tess::com_ptr<CommandSiteExImpl> site = make_site();
};

// Visible and enabled exactly when the slot is non-zero.
command slot_command(const char16_t* name, std::size_t slot) {
  command c = make_command(name, u"Edit", false);
  c.visible = state_value(1);
  // The lambda keeps the index, not the value, so each evaluation reads what the slot holds at
  // that moment. An index without a slot throws from s[slot], and so only when the predicate runs.
  c.enabled = predicate_function([slot](const state_table& s) { return s[slot]; });
  return c;
}

}  // namespace

TEST_F(site_test, state_slots_register_once_and_call_subscribers_as_their_operation_says) {
  // The third id repeats the first and gets its slot again: 0x100, 0x200, 0x100 map to 0, 1, 0.
  const std::uint32_t ids[] = {0x100, 0x200, 0x100};
  std::uint64_t slots[3] = {};
  site->RegisterStates(ids, slots);
  EXPECT_EQ(slots[0], 0u);
  EXPECT_EQ(slots[1], 1u);
  EXPECT_EQ(slots[2], 0u);
  // An id known from an earlier call keeps its slot too: 0x200 yields 1 again instead of a new
  // slot 2, which GetState(2) confirms by throwing.
  const std::uint32_t again[] = {0x200};
  site->RegisterStates(again, slots);
  EXPECT_EQ(slots[0], 1u);
  EXPECT_EQ(site->GetState(1), 0u);
  EXPECT_THROW(site->GetState(2), std::out_of_range);  // two slots only

  register_all(*site, {slot_command(u"CsPaste", 0)});
  const WORD paste = make_command_id(u"CsPaste");
  auto a = make<recording_listener>("a");
  auto b = make<recording_listener>("b");
  // The second argument is a number chosen by the subscriber that comes back with the call. The
  // entry a:7=5 reads as listener a, number 7, new value 5; listener a uses 7 and 9 so that its
  // two slots can be told apart.
  site->SubscribeState(0, 7, a.get());
  site->SubscribeState(0, 8, b.get());
  site->SubscribeState(1, 9, a.get());

  site->SetState(0, 0);  // unchanged: nobody is called, nothing evaluated
  EXPECT_TRUE(journal().empty());
  EXPECT_FALSE(site->can_run(paste));
  // A real change both calls the subscribers and evaluates the commands again: can_run turns true
  // below without a call of UpdateCommands.
  site->SetState(0, 5);
  EXPECT_EQ(journal(), (std::vector<std::string>{"a:7=5", "b:8=5"}));
  EXPECT_TRUE(site->can_run(paste));

  journal().clear();
  // Slot 0 already holds 5, so a:7=5 and b:8=5 repeat a value that did not change. A subscriber
  // must therefore not take a call as proof of a change; SetStateValues below filters slot by slot
  // instead.
  const std::size_t both[] = {0, 1};
  site->SetStates(both, 5);  // slot 0 unchanged, slot 1 changed: every subscriber is called
  EXPECT_EQ(journal(), (std::vector<std::string>{"a:7=5", "b:8=5", "a:9=5"}));

  journal().clear();
  // Both slots hold 5 here, so {0, 5} changes nothing and {1, 0} is the one change, heard by
  // listener a under number 9.
  const std::pair<std::size_t, state_value> values[] = {{0, 5}, {1, 0}};
  site->SetStateValues(values);  // only the changed slot
  EXPECT_EQ(journal(), (std::vector<std::string>{"a:9=0"}));

  // Bad indices are refused before anything is stored.
  const std::size_t bad[] = {0, 9};
  // The valid index 0 stands before the bad 9. That slot 0 still reads 5 afterwards shows that the
  // check of the indices comes before the first store.
  EXPECT_THROW(site->SetStates(bad, 0), std::out_of_range);
  EXPECT_EQ(site->GetState(0), 5u);
  EXPECT_THROW(site->SetState(2, 1), std::out_of_range);
  EXPECT_THROW(site->SubscribeState(5, 1, a.get()), std::out_of_range);

  // A listener that unsubscribes itself and another while called: the walk goes on safely.
  journal().clear();
  // Listener b is removed before its turn and still gets b:8=6: a removal during a walk takes
  // effect with the next change, as the empty journal after SetState(0, 7) shows. A listener has
  // to cope with such a late call.
  a->on_call = [&] {
    site->UnsubscribeState(0, a.get());
    site->UnsubscribeState(0, b.get());
  };
  site->SetState(0, 6);
  EXPECT_EQ(journal(), (std::vector<std::string>{"a:7=6", "b:8=6"}));
  journal().clear();
  site->SetState(0, 7);
  EXPECT_TRUE(journal().empty());
}

TEST_F(site_test, a_predicate_reading_a_missing_slot_throws_out_of_range) {
  // Registration accepts slot 4 although the site has no slots at all; the index is first used
  // when UpdateCommands runs the predicate, and the exception passes through to its caller.
  register_all(*site, {slot_command(u"CsNoSlot", 4)});
  EXPECT_THROW(site->UpdateCommands(), std::out_of_range);
}

TEST_F(site_test, registration_keeps_the_first_definition_and_evaluates_nothing) {
  // Both definitions have the same name and therefore the same id, which is what makes the second
  // a duplicate, although its text differs.
  command first = make_command(u"CsDup");
  first.text = u"first";
  command second = make_command(u"CsDup");
  second.text = u"second";
  command empty = make_command(u"CsEmptyPredicate");
  empty.enabled = predicate_function{};  // counts as 0
  std::vector<command> batch{first, second, empty};
  site->RegisterCommands(batch);
  const WORD dup = make_command_id(u"CsDup");
  EXPECT_EQ(site->GetCommand(dup).text, u"first");
  EXPECT_FALSE(site->can_run(dup));  // not yet evaluated
  site->UpdateCommands();
  EXPECT_TRUE(site->can_run(dup));
  EXPECT_FALSE(site->can_run(make_command_id(u"CsEmptyPredicate")));
  // Which of the two ids is smaller depends on the atoms the system hands out, so the expected
  // value is computed instead of written as a number.
  EXPECT_EQ(site->lowest_id(), std::min(dup, make_command_id(u"CsEmptyPredicate")));

  int categories = 0;
  site->EnumCategories([&](std::u16string_view) { ++categories; });
  EXPECT_EQ(categories, 1);  // the duplicate joined no category
}

TEST_F(site_test, unknown_ids_raise_item_not_found_with_the_atom_name) {
  // The atom exists but no command is registered for it, so the error can print a name. 42 lies
  // below 0xC000, where string atoms begin, and is an integer atom, whose name Windows gives as
  // #42.
  const WORD named = AddAtomW(u"CsNeverRegistered");
  const struct {
    WORD id;
    const char* message;
  } cases[] = {
      {named, "Specified item was not found in a collection: CsNeverRegistered"},
      {42, "Specified item was not found in a collection: #42"},
  };
  for (const auto& c : cases) {
    // EXPECT_THROW would check the type alone; the message is needed too, so the exception is
    // caught by hand and a call that returns is reported as a failure.
    try {
      site->GetCommand(c.id);
      ADD_FAILURE() << "no exception";
    } catch (const item_not_found& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_THROW(site->SetCommandTexts(named, u"x", nullptr), item_not_found);
  EXPECT_THROW(site->SetCommandIcon(named, 1), item_not_found);
  EXPECT_THROW(site->GetShortcutTexts(named), item_not_found);

  // Entries before the unknown id stay added.
  register_all(*site, {make_command(u"CsKnown")});
  const WORD known = make_command_id(u"CsKnown");
  // F2 is stored, F3 throws, and F4 is not reached although its id is known. After the exception
  // the caller is left with a partly applied list.
  const std::pair<std::u16string_view, WORD> keys[] = {{u"F2", known}, {u"F3", named}, {u"F4", known}};
  EXPECT_THROW(site->AddShortcutTexts(keys), item_not_found);
  EXPECT_EQ(site->GetShortcutTexts(known), std::vector<std::u16string>{u"F2"});
}

TEST_F(site_test, remove_commands_stops_at_an_unknown_id_and_leaves_earlier_removals) {
  register_all(*site, {make_command(u"CsRemoveA")});
  HACCEL table = nullptr;
  site->build_accelerators(&table);
  const std::pair<std::u16string_view, WORD> keys[] = {{u"Ctrl+R", make_command_id(u"CsRemoveA")}};
  // Adding a shortcut does not build a table by itself: the attached variable is still null at the
  // check after the failed removal, although Ctrl+R was added here.
  site->AddShortcutTexts(keys);
  // The known id must come first. It is removed before the second id throws; in the reverse order
  // the test could not show that earlier removals stay.
  const WORD ids[] = {make_command_id(u"CsRemoveA"), AddAtomW(u"CsRemoveMissing")};
  EXPECT_THROW(site->RemoveCommands(ids), item_not_found);
  EXPECT_FALSE(site->is_registered(ids[0]));
  EXPECT_EQ(table, nullptr);  // not rebuilt after the failure
  site->build_accelerators();
  EXPECT_EQ(table, nullptr);  // no shortcuts left
}

TEST_F(site_test, enumeration_offers_only_named_categories_and_commands) {
  command placeholder = make_command(u"_CsPlaceholder", u"File");
  // Three of the six commands are never offered: one has a name with a leading underscore, one a
  // category with a leading underscore, and one no category. The rest are registered with CsZeta
  // first, so that the sorted results below differ from the order of registration.
  register_all(*site, {make_command(u"CsZeta", u"File"), make_command(u"CsAlpha", u"File"),
                       make_command(u"CsView", u"View"), make_command(u"CsHidden", u"_Hidden"),
                       make_command(u"CsNoCategory", u""), placeholder});
  std::vector<std::u16string> categories;
  site->EnumCategories([&](std::u16string_view c) { categories.emplace_back(c); });
  EXPECT_EQ(categories, (std::vector<std::u16string>{u"File", u"View"}));

  std::vector<std::u16string> names;
  const auto collect = [&](const command& c) { names.push_back(c.text); };
  // An empty category name asks for the commands of all offered categories together, so CsView
  // stands between the two from File.
  site->EnumCommands(u"", collect, true);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"CsAlpha", u"CsView", u"CsZeta"}));
  names.clear();
  site->EnumCommands(u"File", collect, true);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"CsAlpha", u"CsZeta"}));
  names.clear();
  // A hidden category asked for by its name yields nothing, just like an unknown one, and neither
  // call throws.
  site->EnumCommands(u"_Hidden", collect, false);
  site->EnumCommands(u"Unknown", collect, false);
  EXPECT_TRUE(names.empty());
  // View holds an offered command, so there is something to call back for; an empty callback then
  // ends in an exception, not in a silent skip.
  EXPECT_THROW(site->EnumCommands(u"View", {}, false), std::bad_function_call);
}

TEST_F(site_test, new_command_id_counts_and_wraps) {
  EXPECT_EQ(site->NewCommandId(), 0);
  EXPECT_EQ(site->NewCommandId(), 1);
  // The two calls above returned 0 and 1, and the loop uses up 2 to 0xFFFE. The next call gives
  // 0xFFFF, the largest WORD, and the one after it starts again at 0, so ids repeat after 65536
  // calls.
  for (int i = 2; i < 0xFFFF; ++i) site->NewCommandId();
  EXPECT_EQ(site->NewCommandId(), 0xFFFF);
  EXPECT_EQ(site->NewCommandId(), 0);
}

// ---- shortcuts and accelerators ---------------------------------------------------------------

namespace {

// The modifier flags are left out of the pairs, so Ctrl+O and Shift+Ctrl+O would look alike in
// this result.
std::vector<std::pair<WORD, WORD>> table_entries(HACCEL table) {
  // With a null buffer CopyAcceleratorTableW returns the number of entries, which sizes the
  // vector; the second call then fills it.
  std::vector<ACCEL> entries(std::size_t(CopyAcceleratorTableW(table, nullptr, 0)));
  CopyAcceleratorTableW(table, entries.data(), int(entries.size()));
  std::vector<std::pair<WORD, WORD>> out;
  for (const auto& a : entries) out.emplace_back(a.key, a.cmd);
  return out;
}

}  // namespace

TEST_F(site_test, the_first_entry_of_a_shared_key_names_the_command_that_can_run) {
  const std::uint32_t ids[] = {1, 2};
  std::uint64_t slots[2];
  site->RegisterStates(ids, slots);
  register_all(*site, {slot_command(u"CsSaveA", 0), slot_command(u"CsSaveB", 1)});
  const WORD a = make_command_id(u"CsSaveA"), b = make_command_id(u"CsSaveB");
  const std::pair<std::u16string_view, WORD> keys[] = {{u"Ctrl+S", a}, {u"Ctrl+S", b}};
  site->AddShortcutTexts(keys);
  HACCEL table = nullptr;
  EXPECT_EQ(site->GetAcceleratorTable(), nullptr);
  site->build_accelerators();  // no slot attached yet: nothing is built
  EXPECT_EQ(site->FindCommandByAccel({FVIRTKEY | FCONTROL, 'S', 0}), 0);
  // Attaches the variable that receives the handle. From here on a state change also refreshes the
  // entries, as the checks after SetState show without another build.
  site->build_accelerators(&table);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(site->GetAcceleratorTable(), table);
  const ACCEL ctrl_s{FVIRTKEY | FCONTROL, 'S', 0};

  // Slot 0 is still 0 and slot 1 becomes 1, so of the two commands sharing Ctrl+S just CsSaveB can
  // run, and the front entry must name it.
  site->SetState(1, 1);  // only B can run
  EXPECT_EQ(site->FindCommandByAccel(ctrl_s), b);
  EXPECT_EQ(table_entries(site->GetAcceleratorTable()).front(), (std::pair<WORD, WORD>{'S', b}));
  // B is switched off before A is switched on, so the two can never run at the same time here; the
  // test does not settle which would win then.
  site->SetState(1, 0);
  site->SetState(0, 1);  // only A
  EXPECT_EQ(site->FindCommandByAccel(ctrl_s), a);
  // Same key, other modifier: a match needs both, and 0 stands for no command found.
  EXPECT_EQ(site->FindCommandByAccel({FVIRTKEY | FALT, 'S', 0}), 0);
}

TEST_F(site_test, set_shortcuts_takes_a_key_over_only_when_asked) {
  register_all(*site, {make_command(u"CsOpen"), make_command(u"CsOther"), make_command(u"CsThird")});
  const WORD open = make_command_id(u"CsOpen"), other = make_command_id(u"CsOther"),
             third = make_command_id(u"CsThird");
  HACCEL table = nullptr;
  site->build_accelerators(&table);
  // One text may list several shortcuts, so open gets Ctrl+O and F3, while third shares Ctrl+O.
  const std::pair<std::u16string_view, WORD> keys[] = {{u"Ctrl+O,F3", open}, {u"Ctrl+O", third}};
  site->AddShortcutTexts(keys);
  site->UpdateCommands();

  // Without take-over the key is simply shared. Ctrl+O now belongs to open, third and other, and
  // F3 to open, which makes the 4 entries counted below.
  site->SetShortcuts(other, {u"Ctrl+O"}, false);
  EXPECT_EQ(site->GetShortcutTexts(open), (std::vector<std::u16string>{u"Ctrl+O", u"F3"}));
  EXPECT_EQ(table_entries(table).size(), 4u);  // both keep Ctrl+O

  // Take-over removes the key from the command the table used; the third keeps its copy.
  const WORD first = site->FindCommandByAccel({FVIRTKEY | FCONTROL, 'O', 0});
  // Moves other away from Ctrl+O first, so that the take-over in the next call finds the key with
  // open and third alone.
  site->SetShortcuts(other, {u"Shift+Ctrl+O"}, false);
  // Escape is no key name of the grammar, which calls that key Esc, so the entry is dropped and
  // other ends up with Ctrl+O alone.
  site->SetShortcuts(other, {u"Ctrl+O", u"Escape"}, true);
  EXPECT_EQ(site->GetShortcutTexts(other), (std::vector<std::u16string>{u"Ctrl+O"}));
  const WORD loser = first;
  // The test does not assume which of the two the table had used: the command found by
  // FindCommandByAccel is the loser, and the remaining one must keep its key.
  const WORD keeper = first == open ? third : open;
  const auto lost = site->GetShortcutTexts(loser);
  EXPECT_EQ(std::find(lost.begin(), lost.end(), u"Ctrl+O"), lost.end());
  EXPECT_EQ(site->GetShortcutTexts(keeper).front(), u"Ctrl+O");
  // Left are Ctrl+O of other, Ctrl+O of the keeper and F3 of open, which stays whether or not open
  // lost Ctrl+O.
  EXPECT_EQ(table_entries(table).size(), 3u);
  EXPECT_THROW(site->SetShortcuts(AddAtomW(u"CsNoSuch"), {u"F4"}, false), item_not_found);
}

TEST_F(site_test, saved_shortcuts_load_back_and_reset_restores_the_defaults) {
  std::u16string long_name = u"CsLong";
  // The name grows to 6 + 110 = 116 characters, so a name cut short on saving would not be found
  // by the count further down.
  long_name.append(110, u'x');
  register_all(*site,
               {make_command(u"CsFileOpen"), make_command(u"CsWindowPrev"), make_command(long_name.c_str())});
  const WORD open = make_command_id(u"CsFileOpen"), prev = make_command_id(u"CsWindowPrev"),
             lng = make_command_id(long_name);
  const std::pair<std::u16string_view, WORD> keys[] = {
      {u"Ctrl+O", open}, {u"Ctrl+Shift+Tab", prev}, {u"F9", lng}};
  site->AddShortcutTexts(keys);
  // The defaults are whatever is set at this moment, so this has to follow AddShortcutTexts;
  // ResetShortcuts at the end comes back to it.
  site->capture_default_shortcuts();

  auto saved = site->SaveShortcuts();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->get_id(), vorn::commands::details::shortcuts_dto::type_id);
  auto& dto = vorn::nsm::details::record_of<vorn::commands::details::shortcuts_dto>(*saved);
  ASSERT_EQ(dto.accels.size(), 3u);
  EXPECT_EQ(dto.accels.count(vorn::commands::command_name_utf8(lng)), 1u);  // the name in full

  // A dto naming only some commands leaves the others without shortcuts; unusable entries and
  // unknown names are dropped.
  vorn::commands::details::shortcuts_dto partial;
  // One of these three entries is usable: the first loses its stray 0x80 bit and becomes Ctrl+P.
  // The second lacks FVIRTKEY and the third has key 0.
  partial.accels["CsFileOpen"] = {{FVIRTKEY | FCONTROL | 0x80, 'P', 0}, {FCONTROL, 'Q', 0}, {FVIRTKEY, 0, 0}};
  partial.accels["CsNotACommand"] = {{FVIRTKEY, 'Z', 0}};
  HACCEL table = nullptr;
  // Attached before loading, because LoadShortcuts refreshes the table itself: Ctrl+P is found
  // afterwards without an explicit build.
  site->build_accelerators(&table);
  EXPECT_TRUE(site->LoadShortcuts(vorn::nsm::details::make_component(partial).get()));
  EXPECT_EQ(site->GetShortcutTexts(open), (std::vector<std::u16string>{u"Ctrl+P"}));
  EXPECT_TRUE(site->GetShortcutTexts(prev).empty());
  EXPECT_TRUE(site->GetShortcutTexts(lng).empty());
  EXPECT_EQ(site->FindCommandByAccel({FVIRTKEY | FCONTROL, 'P', 0}), open);
  // A null component counts as success and changes nothing, so Ctrl+P stays.
  EXPECT_TRUE(site->LoadShortcuts(nullptr));
  EXPECT_EQ(site->GetShortcutTexts(open).size(), 1u);

  EXPECT_TRUE(site->LoadShortcuts(saved.get()));
  EXPECT_EQ(site->GetShortcutTexts(prev), (std::vector<std::u16string>{u"Ctrl+Shift+Tab"}));
  EXPECT_EQ(site->GetShortcutTexts(lng), (std::vector<std::u16string>{u"F9"}));
  // Clears open so that the reset has something to bring back. It returns Ctrl+O, the captured
  // default, and nothing from the loads in between.
  site->SetShortcuts(open, {}, false);
  EXPECT_TRUE(site->ResetShortcuts());
  EXPECT_EQ(site->GetShortcutTexts(open), (std::vector<std::u16string>{u"Ctrl+O"}));
}

TEST_F(site_test, icon_handles_are_copied_and_the_previous_copy_destroyed) {
  register_all(*site, {make_command(u"CsIcon")});
  const WORD id = make_command_id(u"CsIcon");
  const std::uint32_t pixels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  HICON mine = tess::gfx::create_icon(2, 2, pixels);
  site->SetCommandIconHandle(id, mine);
  // Setting the same icon again makes the site replace its first copy. If it had kept the handle
  // of the caller, that replacement would have destroyed mine and the DestroyIcon below would
  // fail.
  site->SetCommandIconHandle(id, mine);
  EXPECT_TRUE(DestroyIcon(mine));  // the caller keeps its own icon
  site->SetCommandIconHandle(id, nullptr);
}

TEST_F(site_test, providers_register_commands_and_shortcuts_from_several_threads) {
  std::vector<std::thread> providers;
  for (int t = 0; t < 4; ++t) {
    providers.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i) {
        // The names run from CsThreadAa to CsThreadDy, 4 letters by 25, so all 100 differ and none
        // is dropped as a duplicate.
        const std::u16string name = u"CsThread" + std::u16string(1, char16_t(u'A' + t)) + char16_t(u'a' + i);
        register_all(*site, {make_command(name.c_str())});
        // All commands use F5 on purpose: adding a shortcut never takes the key from another
        // command, so the total must come to 100.
        const std::pair<std::u16string_view, WORD> keys[] = {{u"F5", make_command_id(name)}};
        site->AddShortcutTexts(keys);
      }
    });
  }
  // The threads must be finished before the count starts, and a std::thread destroyed while
  // joinable ends the program through std::terminate.
  for (auto& p : providers) p.join();
  int count = 0;
  // The callback calls back into the site, so enumeration has to allow such calls from its own
  // thread.
  site->EnumCommands(
      u"File", [&](const command& c) { count += int(site->GetShortcutTexts(c.id).size()); }, false);
  EXPECT_EQ(count, 100);
}
