/*
 * Exercises the theme site through its interface: schemes are saved, selected, reset, written out,
 * read back and listed. Each test gets a fresh shell from the fixture, edits the stored half of
 * colour entries directly, then calls the site and checks both the stored and the effective half,
 * since the effective one shows whether a refresh ran. Saving goes either through the JSON
 * collection, where the exact text is compared, or through a collection that logs writer calls,
 * where capability bits choose the form.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "vintrop/sites/theme/theme_site_impl.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/settings/lru_component.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace {

using namespace vorn::nsm::details;
using vorn::theme::IThemeSite;
using vorn::theme::details::color_component;
using vorn::theme::details::color_from_number;
using vorn::theme::details::color_table;
using vorn::theme::details::color_to_number;

// The smallest owner: the part alone, as the main window composes it.
class fake_shell : public vorn::com::details::object<fake_shell, vorn::theme::theme_site_impl> {};

// A collection that records what is written to it, with the capability bits of a test.
class recording_collection final : public abstract_collection {
 public:
  explicit recording_collection(std::uint32_t caps) : caps_(caps) {}
  std::uint32_t capabilities() const override { return caps_; }
  bool is_sequential() const override { return true; }
  // No reader exists, so this collection can only be handed to save_colors, not to load_colors.
  std::unique_ptr<reader_base> open_reader() override { return nullptr; }
  // The writer keeps a reference to the collection, so the collection must outlive it; the log
  // remains readable after the writer is gone.
  std::unique_ptr<writer_base> open_writer() override { return std::make_unique<writer>(*this); }

  // One entry per logged writer call: the kind, a space, then the member name. An unnamed member
  // therefore leaves a trailing space, as in "raw ".
  std::vector<std::string> log;
  // Holds the bytes of the latest write_raw call only, because assign replaces what was there.
  std::vector<std::uint8_t> raw;

 private:
  struct writer final : writer_base {
    explicit writer(recording_collection& c) : c(c) {}
    void note(std::string s) { c.log.push_back(std::move(s)); }
    void write_time(std::string_view n, std::uint32_t, time_point) override {
      note("time " + std::string(n));
    }
    void write_string(std::string_view n, std::uint32_t, std::u16string_view) override {
      note("string " + std::string(n));
    }
    void write_guid(std::string_view n, std::uint32_t, const GUID&) override {
      note("guid " + std::string(n));
    }
    void write_uint64(std::string_view n, std::uint32_t, std::uint64_t) override {
      note("uint " + std::string(n));
    }
    // Signed integers are logged with their value, because colours arrive here as numbers:
    // 0xFFFF0000 becomes "int background 4294901760", not a negative number.
    void write_int64(std::string_view n, std::uint32_t, std::int64_t v) override {
      note("int " + std::string(n) + " " + std::to_string(v));
    }
    void write_double(std::string_view n, std::uint32_t, double) override {
      note("double " + std::string(n));
    }
    void write_float(std::string_view n, std::uint32_t, float) override { note("float " + std::string(n)); }
    void write_bool(std::string_view n, std::uint32_t, bool) override { note("bool " + std::string(n)); }
    void write_null(std::string_view n, std::uint32_t) override { note("null " + std::string(n)); }
    void begin_array(std::string_view n, std::uint32_t, std::int32_t) override {
      note("[ " + std::string(n));
    }
    void end_array() override { note("]"); }
    // Of the tag only bit 0x80 is logged, so an object carrying it ends in 128 and one without it
    // in 0.
    void begin_object(std::string_view n, std::uint32_t tag, std::int32_t, std::uint32_t) override {
      note("{ " + std::string(n) + " " + std::to_string(tag & 0x80));
    }
    void end_object() override { note("}"); }
    void write_raw(std::string_view n, std::uint32_t, std::span<const std::uint8_t> bytes) override {
      note("raw " + std::string(n));
      c.raw.assign(bytes.begin(), bytes.end());
    }
    void write_binary(std::string_view n, std::uint32_t, std::span<const std::uint8_t>) override {
      note("binary " + std::string(n));
    }
    void set_type_id(const GUID&) override {}
    recording_collection& c;
  };
  std::uint32_t caps_;
};

// The UI settings source is process-wide, so TearDown must put the desktop one back or later tests
// would run without it. The shell is a member initializer and so already exists when SetUp runs.
struct theme_site : ::testing::Test {
  void SetUp() override { vorn::theme::set_ui_settings_source(nullptr); }
  void TearDown() override { vorn::theme::set_ui_settings_source(&vorn::theme::desktop_ui_settings()); }

  tess::com_ptr<IThemeSite> site() { return shell.query<IThemeSite>(); }
  vorn::theme::theme_site_impl& impl() { return *shell.get(); }
  color_table& table() { return *site()->current_colors(); }
  // Writes only the stored colour and its flag. The effective colour stays stale until the site
  // refreshes, which is what lets tests detect a refresh.
  void set(vorn::theme::details::color_entry& e, std::uint32_t number) {
    e.custom = color_from_number(number);
    e.has_custom = true;
  }
  std::string to_json() {
    std::string out;
    // The JSON collection writes into the local string, which is complete once save_colors has
    // returned.
    site()->save_colors(std::make_shared<json::json>(out));
    return out;
  }
  bool from_json(std::string_view text) { return site()->load_colors(std::make_shared<json::json>(text)); }

  tess::com_ptr<vorn::com::details::value<fake_shell>> shell = vorn::com::details::make_value<fake_shell>();
};

TEST_F(theme_site, SchemesAreSavedSelectedAndDeletedByNameAlsoWithNonAsciiNames) {
  const std::u16string names[] = {u"Dark", u"Dunkel – Grün ✓", u"暗い", u""};
  // Scheme i stores the colour 0xFF000000 + i, so a later selection proves which scheme was found.
  // Saving copies the current colours, hence changing the same slot on the next pass leaves
  // earlier schemes alone.
  for (std::size_t i = 0; i < std::size(names); ++i) {
    set(table().menu.text, 0xFF000000u + std::uint32_t(i));
    site()->save_scheme(names[i]);
  }
  set(table().menu.text, 0xFF123456);
  site()->save_scheme(u"Dark");  // replaces
  auto listed = site()->scheme_names();
  // Schemes live in an unordered map, so both lists are sorted before they are compared.
  std::sort(listed.begin(), listed.end());
  std::vector<std::u16string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  // Starts at 1 because scheme 0, "Dark", was overwritten with 0xFF123456 and is checked
  // separately below.
  for (std::size_t i = 1; i < std::size(names); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(site()->select_scheme(names[i]));
    EXPECT_EQ(color_to_number(table().menu.text.custom), 0xFF000000u + i);
    EXPECT_EQ(color_to_number(table().menu.text.effective), 0xFF000000u + i);  // refreshed
  }
  ASSERT_TRUE(site()->select_scheme(u"Dark"));
  EXPECT_EQ(color_to_number(table().menu.text.custom), 0xFF123456u);

  EXPECT_FALSE(site()->select_scheme(u"dark"));  // names compare byte for byte
  EXPECT_TRUE(site()->delete_scheme(u"Dunkel – Grün ✓"));
  // The second deletion finds no such key and reports false.
  EXPECT_FALSE(site()->delete_scheme(u"Dunkel – Grün ✓"));
  EXPECT_FALSE(site()->select_scheme(u"Dunkel – Grün ✓"));
  EXPECT_EQ(site()->scheme_names().size(), 3u);
}

TEST_F(theme_site, ResetMakesEveryColourAutomaticAndSelectingBringsThemBack) {
  // Goes through the slot list rather than named members, so a slot with a wrong offset would
  // leave some colour unset and show up below.
  for (const auto& slot : vorn::theme::details::color_slots()) set(slot.in(table()), 0xFF102030);
  site()->save_scheme(u"All set");
  site()->reset_colors();
  for (const auto& slot : vorn::theme::details::color_slots())
    EXPECT_FALSE(slot.in(table()).has_custom) << slot.path;
  // Reset touches only the current scheme; the saved one must survive it to be selected next.
  EXPECT_EQ(site()->scheme_names().size(), 1u);
  ASSERT_TRUE(site()->select_scheme(u"All set"));
  for (const auto& slot : vorn::theme::details::color_slots()) {
    EXPECT_TRUE(slot.in(table()).has_custom) << slot.path;
    EXPECT_EQ(color_to_number(slot.in(table()).effective), 0xFF102030u) << slot.path;
  }
}

TEST_F(theme_site, SwitchingSchemesKeepsAttachedColourSetsInPlace) {
  auto child = vorn::settings::create_lru_component();
  // Any component type with comparable contents serves as the attached child here; the test keeps
  // its own pointer to check identity later.
  record_of<vorn::settings::lru_component>(*child).recentFiles.push_back({u"saved", u"", 0});
  impl().component()->set_child("terminal", child);
  impl().component()->set_child("terminal", vorn::settings::create_lru_component());  // the first stays
  // Saving clones the child, so scheme "A" holds its own component with the path "saved", and the
  // edit on the next line reaches only the live child.
  site()->save_scheme(u"A");
  record_of<vorn::settings::lru_component>(*child).recentFiles[0].path = u"changed";
  site()->reset_colors();  // resets the child, keeps it
  EXPECT_TRUE(record_of<vorn::settings::lru_component>(*child).recentFiles.empty());
  ASSERT_TRUE(site()->select_scheme(u"A"));
  auto& current = impl().colors().current;
  ASSERT_EQ(current.other_colors.size(), 1u);
  // Selecting copies the clone's values into the live child instead of swapping the pointer. A
  // component holding its attached child would otherwise keep reading an object the scheme no
  // longer uses.
  EXPECT_EQ(current.other_colors["terminal"].get(), child.get());
  ASSERT_EQ(record_of<vorn::settings::lru_component>(*child).recentFiles.size(), 1u);
  EXPECT_EQ(record_of<vorn::settings::lru_component>(*child).recentFiles[0].path, u"saved");
}

TEST_F(theme_site, ColoursAreSavedRawWithoutUnsetColoursOrInFull) {
  EXPECT_EQ(to_json(), "");  // nothing set: an empty text
  set(table().defaults.background, 0xFFFF0000);
  set(table().frame.header.inactive.stroke, 0x80FFFFFF);
  site()->save_scheme(u"S");
  // Colours are written as lower-case hex strings in AARRGGBB order, and groups with nothing set
  // are left out. A single scheme keeps the text independent of map order.
  EXPECT_EQ(to_json(), R"({"current":{"main_colors":{"default_colors":{"background":"0xffff0000"},)"
                       R"("frame":{"header":{"inactive":{"stroke":"0x80ffffff"}}}}},)"
                       R"("schemes":{"S":{"main_colors":{"default_colors":{"background":"0xffff0000"},)"
                       R"("frame":{"header":{"inactive":{"stroke":"0x80ffffff"}}}}}}})");

  // With two of the 74 slots set, 72 are unset in the current scheme and 72 in "S", so the full
  // form writes 144 nulls. The omitting form writes none.
  const struct {
    std::uint32_t caps;
    std::size_t nulls;
  } cases[] = {{cap_omit_defaults, 0}, {0, 2 * 72}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caps);
    // A new collection per case, so that counts do not include the previous case's log.
    auto out = std::make_shared<recording_collection>(c.caps);
    site()->save_colors(out);
    EXPECT_EQ(std::count_if(out->log.begin(), out->log.end(),
                            [](const std::string& l) { return l.starts_with("null "); }),
              std::ptrdiff_t(c.nulls));
    EXPECT_NE(std::find(out->log.begin(), out->log.end(), "{ current 128"), out->log.end());
    EXPECT_NE(std::find(out->log.begin(), out->log.end(), "{ schemes 128"), out->log.end());
    EXPECT_NE(std::find(out->log.begin(), out->log.end(), "int background 4294901760"), out->log.end());
  }

  // A raw-capable collection receives the whole component as one unnamed block and no member
  // calls.
  auto raw = std::make_shared<recording_collection>(cap_raw);
  site()->save_colors(raw);
  ASSERT_EQ(raw->log, std::vector<std::string>{"raw "});
  // The block is the JSON text form, so a second, empty shell can load it through the ordinary
  // JSON reader. The text is a named string because the collection is given only a view.
  auto other = vorn::com::details::make_value<fake_shell>();
  const std::string text(raw->raw.begin(), raw->raw.end());
  ASSERT_TRUE(other.query<IThemeSite>()->load_colors(std::make_shared<json::json>(std::string_view(text))));
  EXPECT_EQ(color_to_number(other->colors().current.main_colors.frame.header.inactive.stroke.custom),
            0x80FFFFFFu);
  EXPECT_EQ(other->colors().schemes.count("S"), 1u);
}

TEST_F(theme_site, ColoursLoadInAnyMemberOrderAndMergeIntoStoredSchemes) {
  set(table().menu.separator, 0xFF010101);
  set(table().toolbar.text, 0xFF020202);
  site()->save_scheme(u"Dark");
  site()->save_scheme(u"Kept");
  // Covers the accepted colour forms and orders: schemes before current, groups out of table
  // order, hex strings with either prefix case, plain numbers and null. "Dark" already exists and
  // "Ä" is new.
  ASSERT_TRUE(from_json(
      R"({"schemes":{"Dark":{"main_colors":{"menu":{"text":"0xff00ff00","separator":null}}},)"
      R"("Ä":{"main_colors":{"balloon":{"dontDisplay":"0X80FFFFFF"}}}},)"
      R"("current":{"other_colors":{},"main_colors":{"listview":{"selected":{"active":{"stroke":-1}}},)"
      R"("frame":{"nav":{"frame":4294967296},"header":{"active":{"stroke":4294901760}}},)"
      R"("default_colors":{"background":"0xffff0000"}}}})"));
  const auto& c = impl().colors();
  EXPECT_EQ(color_to_number(c.current.main_colors.defaults.background.custom), 0xFFFF0000u);
  EXPECT_EQ(color_to_number(c.current.main_colors.defaults.background.effective), 0xFFFF0000u);  // refreshed
  EXPECT_EQ(color_to_number(c.current.main_colors.frame.header.active.stroke.custom), 0xFFFF0000u);
  // 4294967296 is 2 to the power 32; only its low 32 bits are kept, which are zero. The colour
  // still counts as set, as the next check shows.
  EXPECT_EQ(color_to_number(c.current.main_colors.frame.nav.frame.custom), 0u);
  EXPECT_TRUE(c.current.main_colors.frame.nav.frame.has_custom);
  // The number -1 has all bits set, so its low 32 bits give opaque white.
  EXPECT_EQ(color_to_number(c.current.main_colors.listview.selected.active.stroke.custom), 0xFFFFFFFFu);
  EXPECT_EQ(color_to_number(c.current.main_colors.menu.separator.custom), 0xFF010101u);  // absent: unchanged
  const auto& dark = c.schemes.at("Dark").main_colors;
  EXPECT_EQ(color_to_number(dark.menu.text.custom), 0xFF00FF00u);
  EXPECT_FALSE(dark.menu.separator.has_custom);                       // null: automatic
  EXPECT_EQ(color_to_number(dark.toolbar.text.custom), 0xFF020202u);  // merged, not replaced
  // Loading starts from a clone of the component, so a scheme the text does not mention is carried
  // over.
  EXPECT_EQ(c.schemes.count("Kept"), 1u);
  // Scheme names are stored as UTF-8, and these two bytes are "Ä".
  EXPECT_EQ(color_to_number(c.schemes.at("\xC3\x84").main_colors.balloon.dontDisplay.custom), 0x80FFFFFFu);
}

TEST_F(theme_site, ALoadThatFailsReportsFalseAndRefreshesNothing) {
  const char* cases[] = {
      "[1]",                                                         // Object expected
      R"({"current":{"main_colors":{"menu":{"text":"#ff0000"}}}})",  // Number expected
      R"({"current":{"main_colors":{"menu":{"text":true}}}})",
      R"({"current":{"main_colors":{"menu":{"text":{"fill":1}}}}})",
      R"({"current":{"main_colors":{"nonsense":{}}}})",  // unknown member in JSON
      R"({"current":{"main_colors":{"menu":{"text":"0xfg"}}}})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    set(table().menu.background, 0xFF0000FF);
    // Clears the effective colour while the stored one is opaque blue. A refresh would fill it
    // from the stored colour, so a value still at zero proves none ran.
    table().menu.background.effective = {};
    EXPECT_FALSE(from_json(text));
    EXPECT_EQ(color_to_number(table().menu.background.effective), 0u);
  }
  EXPECT_TRUE(from_json(""));  // an empty theme file changes nothing
}

TEST_F(theme_site, TheColorsPageListsSevenGroupsOfStoredColoursAndWhatComponentsAdd) {
  auto services = vorn::com::details::make_value<vorn::services::ServicesImpl>();
  // The site finds the services through this raw process-wide pointer. It must be cleared again
  // before the local services object is destroyed.
  vorn::services::process_services = services.get();
  vorn::theme::details::color_entry extra;
  auto reg = services->register_service(
      vorn::theme::extra_color_groups,
      [&](void* request, void*) {
        // The request is the sinks object that enumerate_all_colors passes as an untyped pointer,
        // so this cast must name exactly that type.
        auto& sinks = *static_cast<vorn::theme::extra_color_sinks*>(request);
        // The group has to come first, because a colour is appended to the group added last.
        sinks.add_group("clr.terminal", u"Terminal Colors");
        sinks.add_color(extra, u"Cursor");
        return false;
      },
      true);
  // Without a catalogue the titles are the English texts, which the checks below rely on.
  const auto groups = impl().enumerate_all_colors(nullptr);
  vorn::services::process_services = nullptr;
  services->unregister_service(reg);
  // Seven fixed groups plus the one registered above, which comes last.
  ASSERT_EQ(groups.size(), 8u);
  std::size_t colours = 0;
  for (std::size_t g = 0; g < 7; ++g) colours += groups[g].entries.size();
  EXPECT_EQ(colours, 74u);
  EXPECT_EQ(groups[0].key, "clr.default_colors");
  EXPECT_EQ(groups[0].title, u"Default UI Colors");
  // Pins the slot order as well as the title: index 6 of the second group must be the menu's hover
  // fill.
  EXPECT_EQ(groups[1].entries[6].title, u"Hover background");
  EXPECT_EQ(groups[1].entries[6].color, &table().menu.hover.fill);
  EXPECT_EQ(groups[7].entries.size(), 1u);
  // The entry points at the component's own colour rather than a copy, so that colour must outlive
  // the list.
  EXPECT_EQ(groups[7].entries[0].color, &extra);
}

}  // namespace
