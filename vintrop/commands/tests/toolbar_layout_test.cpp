/*
 * Checks the saved form of the toolbar layout and its effect on live command bars. The first group
 * of tests sends toolbars_dto records through JSON, a plain-text writer and the registry, and
 * compares what comes back. The second group builds a small set of bars in layout_test, takes a
 * record with make_toolbars_dto, changes it, and gives it back through apply_toolbars_dto or
 * LoadToolbars. Those tests compare buttons, bands, list entries and scale, with emphasis on
 * records that are stale, cyclic, too deep or badly named.
 */
#include "vintrop/commands/toolbar_layout.hpp"

#include <cmath>

#include "platform/registry/tests/registry_fixture.hpp"
#include "vintrop/commands/tests/bars_fixture.hpp"
#include "vorn/core/settings/nsm/reader_base.hpp"
#include "vorn/core/settings/nsm/writer_base.hpp"
#include "vorn/core/settings/tests/settings_fixture.hpp"

using namespace commands_test;
using vorn::commands::details::band_record;
using vorn::commands::details::item_record;
using vorn::commands::details::list_record;
using vorn::commands::details::sublist_record;
using vorn::commands::details::toolbars_dto;
using namespace vorn::nsm::details;

namespace {

// A collection that writes every member (no omitted defaults) as compact text, to show the full
// form: name=value, objects in {}, arrays in [].
class text_tape : public abstract_collection {
 public:
  std::string text;
  std::uint32_t capabilities() const override { return 0; }
  bool is_sequential() const override { return true; }
  std::unique_ptr<reader_base> open_reader() override { return nullptr; }
  std::unique_ptr<writer_base> open_writer() override { return std::make_unique<writer>(text); }

 private:
  // The writer appends straight into the tape's own string through a reference, so the tape has to
  // outlive each writer it opens.
  class writer : public writer_base {
   public:
    explicit writer(std::string& t) : t_(t) {}
    void write_time(std::string_view n, std::uint32_t, time_point) override { put(n, "time"); }
    void write_string(std::string_view n, std::uint32_t, std::u16string_view v) override {
      put(n, '"' + tess::utf16_to_utf8(v) + '"');
    }
    // GUIDs and times are written as fixed words, so expected texts do not depend on their values.
    void write_guid(std::string_view n, std::uint32_t, const GUID&) override { put(n, "guid"); }
    void write_uint64(std::string_view n, std::uint32_t, std::uint64_t v) override {
      put(n, std::to_string(v));
    }
    void write_int64(std::string_view n, std::uint32_t, std::int64_t v) override {
      put(n, std::to_string(v));
    }
    void write_double(std::string_view n, std::uint32_t, double v) override { put(n, std::to_string(v)); }
    // The "f" prefix shows in the text that a value came through write_float and not write_double:
    // 0.0f gives f0.000000.
    void write_float(std::string_view n, std::uint32_t, float v) override { put(n, "f" + std::to_string(v)); }
    void write_bool(std::string_view n, std::uint32_t, bool v) override { put(n, v ? "true" : "false"); }
    void write_null(std::string_view n, std::uint32_t) override { put(n, "null"); }
    void begin_array(std::string_view n, std::uint32_t, std::int32_t) override { open(n, '['); }
    void end_array() override { t_ += ']'; }
    void begin_object(std::string_view n, std::uint32_t, std::int32_t, std::uint32_t) override {
      open(n, '{');
    }
    void end_object() override { t_ += '}'; }
    void write_raw(std::string_view, std::uint32_t, std::span<const std::uint8_t>) override {}
    void write_binary(std::string_view, std::uint32_t, std::span<const std::uint8_t>) override {}
    void set_type_id(const GUID&) override {}

   private:
    // A comma is needed only between siblings. The last character tells: after '{' or '[' the next
    // value is the first one, after anything else it follows a sibling. String values end in a
    // quote, so a brace inside them cannot mislead this.
    void separate() {
      if (!t_.empty() && t_.back() != '{' && t_.back() != '[') t_ += ',';
    }
    // Array elements arrive without a name and are written as the bare value, with no '=' before
    // them.
    void put(std::string_view n, const std::string& v) {
      separate();
      if (!n.empty()) t_ += std::string(n) + '=';
      t_ += v;
    }
    void open(std::string_view n, char c) {
      separate();
      if (!n.empty()) t_ += std::string(n) + '=';
      t_ += c;
    }
    std::string& t_;
  };
};

item_record entry(const char16_t* name, std::uint32_t flags = 0) { return {name, flags, std::nullopt}; }
// `commands` has two empty forms that the tests keep apart: nullopt means that the record carries
// no content for the sublist, while an empty vector means content that has no entries.
item_record with_sublist(const char16_t* name, const char16_t* sub_id,
                         std::optional<std::vector<item_record>> commands, std::uint32_t flags = 1) {
  return {name, flags, sublist_record{sub_id, std::move(commands)}};
}

// The sample mixes the cases that storage can confuse: a separator (empty id), a sublist with
// neither id nor content, a named sublist with content, an empty list with a nonzero version, and
// bands with each flag both on and off.
toolbars_dto sample_dto() {
  toolbars_dto dto;
  dto.toolbars = {{u"tb-Mine", u"Mine", u"cmdlist-Mine"}};
  dto.commands = {
      {u"#Root",
       {entry(u"FileOpen"), entry(u""), with_sublist(u"Group", u"", std::nullopt),
        with_sublist(u"Menu", u"Sub", std::vector<item_record>{entry(u"X", 0x40)}, 3)},
       0},
      {u"cmdlist-Mine", {}, 3},
  };
  dto.rebar.bands = {{u"", true, false}, {u"Root", true, true}, {u"tb-Mine", false, false}};
  dto.rebar.mode = 1;
  // 1.5 has an exact binary form, so the text is "1.5" and the value read back compares equal
  // without a tolerance.
  dto.kt = 1.5f;
  return dto;
}

}  // namespace

TEST(toolbars_dto_json, omit_defaults_form_reads_back_the_same_record_but_the_rebar_mode) {
  const auto dto = sample_dto();
  // The separator has only default members and still has to appear as {}, because its place in the
  // array is its meaning. The flags are written in decimal, so 0x40 becomes 64. An empty command
  // array is written, but a version of 0 is not.
  EXPECT_EQ(
      settings_test::to_json(dto),
      R"({"toolbars":[{"id":"tb-Mine","friendlyName":"Mine","cmdlistId":"cmdlist-Mine"}],)"
      R"("commands":[{"id":"#Root","commands":[{"id":"FileOpen"},{},{"id":"Group","flags":1},)"
      R"({"id":"Menu","flags":3,"sublist":{"id":"Sub","commands":[{"id":"X","flags":64}]}}]},)"
      R"({"id":"cmdlist-Mine","commands":[],"version":3}],)"
      R"("rebar":[{"visible":true},{"id":"Root","visible":true,"new_line":true},{"id":"tb-Mine"}],"kt":1.5})");
  toolbars_dto back;
  back.toolbars = {{u"old", u"old", u"old"}};  // arrays are cleared when read
  // Four old bands stand where three are read, so a leftover fourth would show. The old flags are
  // all true while the text omits false ones, so {"id":"tb-Mine"} also proves that omitted members
  // do not keep earlier values.
  back.rebar.bands = {
      {u"old", true, true}, {u"older", true, true}, {u"oldest", true, true}, {u"x", true, true}};
  settings_test::from_json(settings_test::to_json(dto), back);
  auto expected = dto;
  expected.rebar.mode = 0;  // not stored
  // An anonymous sublist without commands is an empty object, which the writer leaves out;
  // loading treats both alike (the command's default sub-items).
  expected.commands[0].commands[2].sublist.reset();
  EXPECT_EQ(back, expected);
  EXPECT_EQ(settings_test::to_json(toolbars_dto{}), "");
}

TEST(toolbars_dto_json, full_form_writes_every_member_with_nulls_for_absent_sublists) {
  toolbars_dto dto;
  dto.commands = {{u"L", {entry(u""), with_sublist(u"G", u"", std::nullopt)}, 0}};
  auto tape = std::make_shared<text_tape>();
  {
    // The scope ends the writer context before the text is compared.
    writer_context ctx(tape);
    dto.write(ctx, {}, 0x80);
  }
  // Here the two cases stay distinct: a separator without a sublist gives sublist=null, while the
  // anonymous sublist gives an object with an empty id and commands=null.
  EXPECT_EQ(tape->text,
            R"({toolbars=[],commands=[{id="L",commands=[{id="",flags=0,sublist=null},)"
            R"({id="G",flags=1,sublist={id="",commands=null}}],version=0}],rebar=[],kt=f0.000000})");
}

TEST(toolbars_dto_json, reading_checks_kinds_and_null_sublists_are_absent) {
  toolbars_dto dto;
  settings_test::from_json(R"({"commands":[{"id":"L","commands":[{"id":"A","sublist":null},)"
                           R"({"id":"B","sublist":{"id":"S","commands":null}}]}],"kt":2})",
                           dto);
  ASSERT_EQ(dto.commands.size(), 1u);
  EXPECT_EQ(dto.commands[0].commands[0].sublist, std::nullopt);
  // A null `commands` leaves the sublist present with its id and without content, unlike a null
  // `sublist`, which removes it altogether.
  EXPECT_EQ(dto.commands[0].commands[1].sublist, (sublist_record{u"S", std::nullopt}));
  EXPECT_FLOAT_EQ(dto.kt, 2.0f);

  // Each text is well-formed JSON with one value of the wrong kind, placed at different depths
  // from the top level down to a sublist. Nothing is converted on reading: "1" is no number and 1
  // is no boolean.
  const struct {
    std::string_view json;
    std::string message;
  } errors[] = {
      {R"({"toolbars":{}})", "Array expected"},
      {R"({"rebar":3})", "Array expected"},
      {R"({"commands":[{"commands":{}}]})", "Array expected"},
      {R"({"toolbars":[3]})", "Object expected"},
      {R"({"commands":[{"commands":[{"sublist":[]}]}]})", "Object expected"},
      {R"({"toolbars":[{"cmdlistId":1}]})", "String expected"},
      {R"({"commands":[{"commands":[{"id":true}]}]})", "String expected"},
      {R"({"commands":[{"version":"1"}]})", "Number expected"},
      {R"({"commands":[{"commands":[{"flags":"1"}]}]})", "Number expected"},
      {R"({"kt":"1.3"})", "Number expected"},
      {R"({"rebar":[{"visible":1}]})", "Boolean expected"},
      {R"({"rebar":[{"new_line":"yes"}]})", "Boolean expected"},
  };
  for (const auto& e : errors) {
    const auto error = settings_test::load_error([&] {
      toolbars_dto d;
      settings_test::from_json(e.json, d);
    });
    EXPECT_EQ(error.first, e.message) << e.json;
  }
}

TEST_F(registry_test, toolbars_dto_registry_round_trips_in_both_write_modes) {
  using vorn::nsm::details::registry::option_full_write;
  auto dto = sample_dto();
  // The mode is not stored, so it has to be 0 for the whole record to compare equal. Unlike in the
  // JSON test, the sample's anonymous sublist is expected back unchanged in both write modes.
  dto.rebar.mode = 0;
  for (std::uint32_t options : {0u, option_full_write}) {
    SCOPED_TRACE(options);
    // Each mode writes to a key of its own (options 0 gives tb0), so values left by one pass
    // cannot stand in for values the other failed to write.
    const std::u16string path = u"Software\\T\\tb" + std::u16string(1, char16_t(u'0' + options));
    settings_test::to_registry(dto, path.c_str(), options);
    toolbars_dto back;
    settings_test::from_registry(back, path.c_str());
    EXPECT_EQ(back, dto);
  }
}

// ---- the layout applied to the command bars ------------------------------------------------------

namespace {

// Fixture whose SetUp makes the bars in dependency order: a list first, then the toolbar that
// shares it, then the bands. GetCommandList creates a missing list when its second argument is
// true and throws item_not_found when it is false, which the tests use to prove that a list is
// gone.
struct layout_test : bars_test {
  // The default layout: the menu bar, the "Root" toolbar over "#Root", a pane toolbar.
  void SetUp() override {
    bars_test::SetUp();
    auto menu_root = site->GetCommandList(AddAtomW(u"BrMenuRoot"), true, 0);
    menu_root->insert_items({item(u"BrParent")}, 0, true);
    menu_bar = site->CreateToolbarSharingList(bar->window(), AddAtomW(u"BrMenuRoot"), menu_root, 0x0A);
    bar->add_band({}, control(menu_bar).window(), true);
    bar->break_line();
    site->set_menu_bar(menu_bar);
    auto root = site->GetCommandList(AddAtomW(u"#Root"), true, 0x03);
    root->set_name(u"Standard", 0);
    root->insert_items({item(u"BrA"), separator(), item(u"BrB")}, 0, true);
    // The toolbar is called "Root" and its list "#Root". Band and toolbar checks use the first
    // name, list records the second.
    site->CreateToolbarSharingList(main, AddAtomW(u"Root"), root, 0x07);
    auto pane_list = site->GetCommandList(AddAtomW(u"BrPaneList"), true, 0x0B);
    pane_list->insert_items({item(u"BrC")}, 0, true);
    pane = site->CreateToolbarSharingList(main, AddAtomW(u"BrPane"), pane_list, 0x30);
    site->EnumVisLists(
        [&](std::u16string_view, WORD, const std::shared_ptr<vis_list>& v) { site->AddToolbarBand(v); }, 0x02,
        true);
    // This has to come last, because what exists at this moment is what ResetToolbars brings back:
    // "Root" with BrA, a separator and BrB.
    site->capture_default_toolbars();
  }
  // Looked up anew on each call, since a test may delete the toolbar and have a reset make another
  // one.
  std::shared_ptr<vis_list> root() { return site->GetVisList(AddAtomW(u"Root")); }
  std::vector<WORD> root_ids() {
    return site->GetCommandList(AddAtomW(u"#Root"), false, 0)->get_command_ids(true);
  }
  // Applies a record that holds only this list record for "#Root".
  void apply_root_record(std::vector<item_record> commands, std::uint32_t version = 0) {
    // Starting from the present layout matters: a record that lacks the list records of the other
    // toolbars would remove user toolbars, as a later test shows.
    auto dto = site->make_toolbars_dto();
    for (auto& l : dto.commands)
      if (l.id == u"#Root") {
        l.commands = std::move(commands);
        l.version = version;
      }
    site->apply_toolbars_dto(dto);
  }

  std::shared_ptr<vis_list> menu_bar, pane;
};

// Counts levels below the given list: 0 for a flat list, 1 when its sublists are flat. The
// recursion ends only if no list contains itself, which the loader ensures by dropping cyclic
// records.
std::size_t sublist_depth(const command_list_impl& list) {
  std::size_t deepest = 0;
  for (const auto& e : list.entries())
    if (e.sublist) deepest = std::max(deepest, 1 + sublist_depth(*e.sublist));
  return deepest;
}

}  // namespace

TEST_F(layout_test, list_records_name_commands_and_carry_only_named_sublists) {
  auto named = site->GetCommandList(AddAtomW(u"BrNamedSub"), true, 0);
  named->insert_items({item(u"BrD")}, 0, true);
  auto run_time = site->GetCommandList(AddAtomW(u"BrRunTime"), true, list_filled_at_run_time);
  run_time->insert_items({item(u"BrD")}, 0, true);
  list_item a = item(u"BrA", entry_has_sublist);
  a.sublist = named;
  list_item b = item(u"BrB", entry_has_sublist);
  b.sublist = run_time;
  auto list = site->GetCommandList(0, true, 0);
  list->insert_items({a, separator(), b, item(u"BrParent")}, 0, true);
  // Four outcomes are fixed here. A named sublist carries its content, a separator has an empty
  // id, a named run-time list has an empty but present content, and BrParent, which got its
  // sub-items by default, has an anonymous sublist without content.
  EXPECT_EQ(
      list_to_records(*list),
      (std::vector<item_record>{with_sublist(u"BrA", u"BrNamedSub", std::vector<item_record>{entry(u"BrD")}),
                                entry(u""), with_sublist(u"BrB", u"BrRunTime", std::vector<item_record>{}),
                                with_sublist(u"BrParent", u"", std::nullopt, 0)}));
  EXPECT_TRUE(list_to_records(*run_time).empty());
}

TEST_F(layout_test, a_layout_saved_in_the_omit_defaults_form_comes_back_after_a_reset) {
  user_toolbar(u"Mine", {item(u"BrC"), separator(), item(u"BrParent")});
  const WORD b[] = {id(u"BrB")};
  site->GetCommandList(AddAtomW(u"#Root"), false, 0)->remove_commands(b);
  site->ShowToolbarBand(root(), false);
  site->SetToolbarScale(2.0f);
  // The record is kept as well as its text. BrParent's anonymous sublist is lost in the text, so
  // the later comparison with this record holds only if loading rebuilds it from the command's
  // default sub-items.
  const auto saved = site->make_toolbars_dto();
  EXPECT_EQ(saved.toolbars.size(), 2u);
  const std::string text = settings_test::to_json(saved);

  EXPECT_TRUE(site->ResetToolbars());
  EXPECT_THROW(site->GetVisList(AddAtomW(u"tb-Mine")), item_not_found);
  EXPECT_THROW(site->GetCommandList(AddAtomW(u"cmdlist-Mine"), false, 0), item_not_found);
  EXPECT_EQ(root_ids(), (std::vector<WORD>{id(u"BrA"), separator_id, id(u"BrB")}));
  EXPECT_FLOAT_EQ(site->GetToolbarScale(), 1.3f);
  // In this notation the menu bar has an empty name, '|' stands for a line break and '-' marks a
  // hidden band, as in " |-Root tb-Mine " further down.
  EXPECT_EQ(bands(), " |Root ");

  toolbars_dto back;
  settings_test::from_json(text, back);
  EXPECT_TRUE(site->LoadToolbars(vorn::nsm::details::make_component(back).get()));
  EXPECT_EQ(site->make_toolbars_dto(), saved);
  EXPECT_EQ(bands(), " |-Root tb-Mine ");
  EXPECT_EQ(buttons(site->GetVisList(AddAtomW(u"tb-Mine"))),
            (std::vector<int>{id(u"BrC"), 0, id(u"BrParent")}));
  // Only BrA is expected: with BrB gone, no separator may be shown at the end of the toolbar.
  EXPECT_EQ(buttons(root()), (std::vector<int>{id(u"BrA")}));
  EXPECT_EQ(buttons(pane), (std::vector<int>{id(u"BrC")}));
  EXPECT_FLOAT_EQ(root()->as_toolbar()->icon_scale(), 2.0f);

  EXPECT_TRUE(site->LoadToolbars(nullptr));                      // nothing to apply
  EXPECT_TRUE(site->LoadToolbars(site->SaveShortcuts().get()));  // not a layout: ignored
  EXPECT_EQ(site->make_toolbars_dto(), saved);
  auto component = site->SaveToolbars();
  EXPECT_EQ(component->get_id(), toolbars_dto::type_id);
  EXPECT_EQ(vorn::nsm::details::record_of<toolbars_dto>(*component), saved);
}

TEST_F(layout_test, a_record_without_list_records_removes_every_user_toolbar) {
  user_toolbar(u"Mine", {item(u"BrC")});
  auto dto = site->make_toolbars_dto();
  // The toolbar records stay in place and only the list records go, so a toolbar record alone is
  // not enough to keep its toolbar.
  dto.commands.clear();
  site->apply_toolbars_dto(dto);
  std::vector<std::u16string> left;
  site->EnumVisLists([&](std::u16string_view name, WORD, const auto&) { left.emplace_back(name); }, 0x03,
                     false);
  EXPECT_EQ(left, (std::vector<std::u16string>{u"BrMenuRoot", u"BrPane"}));
  EXPECT_EQ(bands(), " ");  // the menu bar alone
  EXPECT_THROW(site->GetCommandList(AddAtomW(u"cmdlist-Mine"), false, 0), item_not_found);
  EXPECT_NO_THROW(site->GetCommandList(AddAtomW(u"#Root"), false, 0));  // not a user list
  EXPECT_EQ(buttons(pane), (std::vector<int>{id(u"BrC")}));
}

TEST_F(layout_test, reset_brings_back_a_deleted_root_toolbar_made_like_a_user_toolbar) {
  site->DeleteToolbar(root());
  site->SetToolbarScale(3.0f);
  EXPECT_EQ(bands(), " ");
  EXPECT_TRUE(site->ResetToolbars());
  auto back = root();
  // SetUp made this toolbar with options 0x07 and its list with kind 0x03. The values 0x05 and
  // 0x13 show that the reset built both anew, while the name and the entries come from the
  // captured defaults.
  EXPECT_EQ(back->options(), 0x05u);
  EXPECT_EQ(back->get_list()->get_kind(), 0x13u);
  EXPECT_EQ(back->get_list()->get_name(), u"Standard");
  EXPECT_EQ(buttons(back), (std::vector<int>{id(u"BrA"), 0, id(u"BrB")}));
  EXPECT_FLOAT_EQ(site->GetToolbarScale(), 1.3f);
  EXPECT_EQ(bands(), " |Root ");
}

TEST_F(layout_test, a_list_record_of_another_version_leaves_the_list_and_keeps_its_toolbar) {
  // The list has version 0 and the record says 1, so loading stops before it touches an entry. The
  // record still counts as present, which is why the toolbar is not removed as it would be without
  // one.
  apply_root_record({entry(u"BrC")}, 1);
  EXPECT_EQ(root_ids(), (std::vector<WORD>{id(u"BrA"), separator_id, id(u"BrB")}));
  EXPECT_EQ(buttons(root()), (std::vector<int>{id(u"BrA"), 0, id(u"BrB")}));
  // A record for a list that does not exist is ignored.
  auto dto = site->make_toolbars_dto();
  dto.commands.push_back({u"BrNoSuchList", {entry(u"BrA")}, 0});
  site->apply_toolbars_dto(dto);
  EXPECT_THROW(site->GetCommandList(AddAtomW(u"BrNoSuchList"), false, 0), item_not_found);
}

TEST_F(layout_test, stored_entries_of_unknown_commands_and_cyclic_sublists_are_dropped) {
  const auto ids = [](std::initializer_list<const char16_t*> names) {
    std::vector<WORD> out;
    // A null name stands for a separator in the expected ids.
    for (auto* n : names) out.push_back(n ? id(n) : separator_id);
    return out;
  };
  // Cycles are found by walking down the lists being loaded. In the last case "#Root" loads
  // BrSubX, whose BrB entry names "#Root" again: BrB is dropped, BrSubX ends up empty, and the
  // outer BrA stays.
  const struct {
    const char* what;
    std::vector<item_record> records;
    std::vector<WORD> expected;
  } cases[] = {
      {"unknown command, separator kept",
       {entry(u""), entry(u"BrNoCommand"), entry(u"BrA")},
       ids({nullptr, u"BrA"})},
      {"sublist naming its own list",
       {with_sublist(u"BrA", u"#Root", std::vector{entry(u"BrB")}), entry(u"BrB")},
       ids({u"BrB"})},
      {"sublist naming an ancestor",
       {with_sublist(u"BrA", u"BrSubX",
                     std::vector{with_sublist(u"BrB", u"#Root", std::vector{entry(u"BrC")})})},
       ids({u"BrA"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    apply_root_record(c.records);
    EXPECT_EQ(root_ids(), c.expected);
  }
  // The ancestor case kept the outer entry with an empty sublist.
  apply_root_record(cases[2].records);
  const auto& outer = site->GetCommandList(AddAtomW(u"#Root"), false, 0)->entries();
  ASSERT_EQ(outer.size(), 1u);
  ASSERT_TRUE(outer[0].sublist);
  EXPECT_EQ(outer[0].sublist->entry_count(), 0u);

  // Anonymous sublists come back from the command's default sub-items, or not at all.
  apply_root_record({with_sublist(u"BrParent", u"", std::nullopt), with_sublist(u"BrA", u"", std::nullopt)});
  const auto& entries = site->GetCommandList(AddAtomW(u"#Root"), false, 0)->entries();
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_TRUE(entries[0].sublist);
  // BrParent is a command with default sub-items and gets BrC and BrD back. BrA has none, so its
  // entry stays without a sublist.
  EXPECT_EQ(entries[0].sublist->get_command_ids(true), ids({u"BrC", u"BrD"}));
  EXPECT_FALSE(entries[1].sublist);

  // Nesting past the cap is cut there.
  item_record deep = entry(u"BrD");
  for (int i = 0; i < 60; ++i)
    deep =
        with_sublist(u"BrC", (u"BrDeep" + std::u16string(1, char16_t(u'A' + i))).c_str(), std::vector{deep});
  apply_root_record({deep});
  EXPECT_LE(sublist_depth(*site->GetCommandList(AddAtomW(u"#Root"), false, 0)), max_sublist_depth);
  EXPECT_EQ(buttons(root()), (std::vector<int>{id(u"BrC")}));
}

TEST_F(layout_test, the_stored_scale_is_kept_in_range) {
  // Zero, negative and NaN values fall back to 1.3, while other values are clamped to 0.5 through
  // 4.0. NaN needs a case of its own because it compares false with both bounds and would pass
  // through a plain clamp.
  const struct {
    float stored, scale;
  } cases[] = {{0.0f, 1.3f}, {-2.0f, 1.3f}, {std::nanf(""), 1.3f}, {0.1f, 0.5f}, {10.0f, 4.0f}, {2.5f, 2.5f}};
  for (const auto& c : cases) {
    auto dto = site->make_toolbars_dto();
    dto.kt = c.stored;
    site->apply_toolbars_dto(dto);
    EXPECT_FLOAT_EQ(site->GetToolbarScale(), c.scale) << c.stored;
    EXPECT_FLOAT_EQ(root()->as_toolbar()->icon_scale(), c.scale) << c.stored;
  }
}

TEST_F(layout_test, toolbar_records_with_clashing_or_unusable_ids_are_dropped_alone) {
  auto dto = site->make_toolbars_dto();
  // "#49152" is no integer atom; "#1" and a counter id may meet.
  dto.toolbars.push_back({u"#1", u"a", u"#2"});
  dto.toolbars.push_back({u"#49152", u"b", u"#49153"});
  dto.toolbars.push_back({u"", u"c", u"cmdlist-c"});
  // The good record stands after the bad ones on purpose: it is reached only if a failing record
  // does not end the whole load.
  dto.toolbars.push_back({u"tb-Good", u"Good", u"cmdlist-Good"});
  dto.commands.push_back({u"#2", {entry(u"BrA")}, 0});
  dto.commands.push_back({u"cmdlist-Good", {entry(u"BrB")}, 0});
  ASSERT_NO_THROW(site->apply_toolbars_dto(dto));
  EXPECT_EQ(buttons(site->GetVisList(AddAtomW(u"tb-Good"))), (std::vector<int>{id(u"BrB")}));
  EXPECT_EQ(buttons(site->GetVisList(1)), (std::vector<int>{id(u"BrA")}));
}
