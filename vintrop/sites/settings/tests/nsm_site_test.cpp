/*
 * Tests the settings site that a fake shell carries: components are registered under
 * slash-separated paths, found and enumerated there, and saved and loaded with the root record.
 * The first fixture works on the shell's own record; nsm_site_on_store attaches the record of a
 * settings_store instead, so store and site share one object. Much of the checking is about
 * identity: a load must read into the component objects already registered, and a load that fails
 * must bring back the old values without swapping those objects.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/base/environment.hpp"
#include "shell_fake.hpp"
#include "vorn/core/settings/general_props.hpp"
#include "vorn/core/settings/lru_component.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/settings/settings_store.hpp"

namespace {

using namespace sites_test;
using vorn::nsm::INsmSite;
using vorn::nsm::details::com_ptr;
using vorn::nsm::details::IComponent;
using vorn::nsm::details::make_component;
using vorn::nsm::details::record_of;
using vorn::settings::lru_component;

// The dot is part of the folder's name and only the slash separates segments, so this is the
// component "LRU" in the folder "Settings group.User Interface", the same nesting as in the JSON
// texts below.
constexpr const char* lru_path = "Settings group.User Interface/LRU";

struct nsm_site : with_services {
  com_ptr<INsmSite> site() { return shell.query<INsmSite>(); }
  com_ptr<vorn::com::details::value<fake_shell>> shell = vorn::com::details::make_value<fake_shell>();
};

// A component whose child registrations are recorded.
struct parent_record {
  static constexpr GUID type_id = make_guid("{7E5A0001-0000-0000-0000-000000000001}");
  void write(vorn::nsm::details::writer_context&, std::string_view, std::uint32_t) const {}
  void read(vorn::nsm::details::reader_context&) {}
};
struct parent_component : vorn::nsm::details::component_wrapper<parent_record> {
  // Overrides the hand-over of a child so that the test can see the name exactly as the site
  // passes it. The stored pointer also keeps the child alive.
  void set_child(std::string_view name, com_ptr<IComponent> child) override {
    children.emplace_back(name, std::move(child));
  }
  std::vector<std::pair<std::string, com_ptr<IComponent>>> children;
};

TEST_F(nsm_site, FindComponentWalksFoldersAndReturnsNothingForFoldersAndMissingSegments) {
  auto lru = vorn::settings::create_lru_component();
  site()->register_component(lru_path, lru);
  const struct {
    const char* path;
    bool found;
  } cases[] = {
      {lru_path, true},
      {"Settings group.User Interface", false},  // ends at a folder
      {"Settings group.User Interface/", false},
      {"Settings group.Visual/LRU", false},
      {"Settings group.User Interface/LRU/deeper", false},  // a leaf keeps no children
      {"", false},
      {"LRU", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto found = site()->find_component(c.path);
    // For a miss the comparison alone would also accept some other component, so the check inside
    // the if demands null as well.
    EXPECT_EQ(found.get() == lru.get(), c.found);
    if (!c.found) {
      EXPECT_FALSE(found);
    }
  }
}

TEST_F(nsm_site, RegisterReplacesAnEntryAndReleasesTheFirstComponent) {
  auto first = vorn::settings::create_lru_component();
  auto second = vorn::settings::create_lru_component();
  site()->register_component(lru_path, first);
  // Release returns the count that remains, so an AddRef and Release pair reads the count without
  // changing it.
  first->AddRef();
  EXPECT_EQ(first->Release(), 2u);  // this test and the site
  site()->register_component(lru_path, second);
  first->AddRef();
  // Only the test's own reference is left, so the site gave up its reference when the second
  // component took the path.
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_EQ(site()->find_component(lru_path).get(), second.get());
  // A folder in the way is replaced too.
  site()->register_component("Settings group.User Interface", first);
  // The path now names a component instead of a folder, and the LRU entry that lay below the
  // folder is gone with it.
  EXPECT_EQ(site()->find_component("Settings group.User Interface").get(), first.get());
  EXPECT_FALSE(site()->find_component(lru_path));
}

TEST_F(nsm_site, AComponentInTheMiddleOfAPathTakesTheRestAsItsChild) {
  auto parent = vorn::com::details::make_value<parent_component>();
  site()->register_component("Settings group.Visual/Colors", com_ptr<IComponent>(parent.get()));
  auto child = vorn::settings::create_lru_component();
  site()->register_component("Settings group.Visual/Colors/terminal/palette", child);
  // The site stops at the first component on the path, here "Colors", and hands it the whole
  // remainder as one name. The slash in "terminal/palette" is therefore still there, and the site
  // creates no folder for "terminal".
  ASSERT_EQ(parent->children.size(), 1u);
  EXPECT_EQ(parent->children[0].first, "terminal/palette");
  EXPECT_EQ(parent->children[0].second.get(), child.get());
}

TEST_F(nsm_site, EnumerateListsAFoldersComponentsAndWithRecursionItsSubFolders) {
  auto top = vorn::settings::create_lru_component();
  auto nested = vorn::settings::create_lru_component();
  auto deeper = vorn::settings::create_lru_component();
  site()->register_component("Props settings/General", top);
  site()->register_component("Props settings/More/Notifications", nested);
  site()->register_component("Props settings/More/Even more/X", deeper);
  // Comparing sets of raw pointers checks which objects are listed and leaves their order open.
  auto as_set = [](const std::vector<com_ptr<IComponent>>& v) {
    std::set<IComponent*> s;
    for (const auto& c : v) s.insert(c.get());
    return s;
  };
  EXPECT_EQ(as_set(site()->enumerate_components("Props settings", false)), std::set<IComponent*>{top.get()});
  EXPECT_EQ(as_set(site()->enumerate_components("Props settings", true)),
            (std::set<IComponent*>{top.get(), nested.get(), deeper.get()}));
  EXPECT_TRUE(site()->enumerate_components("Props settings/General", true).empty());  // a component
  EXPECT_TRUE(site()->enumerate_components("Nothing here", true).empty());
}

struct load_case {
  const char* name;
  const char* json;
  bool loads;
};

TEST_F(nsm_site, LoadRootKeepsTheRecordAndItsLiveComponentsWhenReadingFails) {
  // The values set here (the path "/kept", version 3 and the default cfuMode of 1) are what a
  // failed load has to bring back.
  auto lru = vorn::settings::create_lru_component();
  record_of<lru_component>(*lru).recentFiles.push_back({u"/kept", u"", 7});
  auto general = vorn::settings::create_general_props();
  site()->register_component(lru_path, lru);
  site()->register_component("Props settings/General", general);
  shell->root().version = 3;
  int applied = 0;
  bool applied_flag = true;
  // The handler counts its calls and copies the bool that the site passes as the request.
  // applied_flag starts as true, so the check at the end shows that a false was really delivered.
  auto reg = services->register_service(
      vorn::nsm::apply_settings_to_ui,
      [&](void* request, void*) {
        ++applied;
        applied_flag = *static_cast<bool*>(request);
        return false;
      },
      true);

  // In the first case version, cfuMode and recentFiles are all valid and come before "icons",
  // whose bool value stops the load. By then the record has been changed, so the case tests the
  // undoing and not just an early refusal.
  const load_case cases[] = {
      {"bad member kind after changes",
       R"({"version":9,"items":{"Props settings":{"General:1@{77F139BE-7E48-48BC-B403-1A3D5E936814}":)"
       R"({"cfuMode":2}},"Settings group.User Interface":{"LRU:1@{AB336EFF-9CCB-4F4F-8A7F-819663DBADAF}":)"
       R"({"recentFiles":[{"path":"/new"}],"icons":true}}}})",
       false},
      {"not an object", "[1]", false},
      {"cut short", R"({"version":9,"items":{)", false},
      {"merge",
       R"({"version":5,"items":{"Props settings":{"General:1@{77F139BE-7E48-48BC-B403-1A3D5E936814}":{"cfuMode":2}}}})",
       true},
  };
  // The merge case has to stay last, because it changes the record for good while the failing
  // cases expect version 3 and cfuMode 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    applied = 0;
    vorn::nsm::details::reader_context reader(std::make_shared<vorn::nsm::details::json::json>(c.json), 0);
    EXPECT_EQ(site()->load_root(reader), c.loads);
    // The UI is told to apply the settings once after a successful load and not at all after a
    // failed one.
    EXPECT_EQ(applied, c.loads ? 1 : 0);
    EXPECT_EQ(shell->root().version, c.loads ? 5u : 3u);
    // The same objects stay registered, and they hold the values from before a failed load.
    EXPECT_EQ(site()->find_component(lru_path).get(), lru.get());
    EXPECT_EQ(site()->find_component("Props settings/General").get(), general.get());
    // This holds in the merge case too: its text has no LRU entry, and what a text leaves out
    // keeps its value.
    ASSERT_EQ(record_of<lru_component>(*lru).recentFiles.size(), 1u);
    EXPECT_EQ(record_of<lru_component>(*lru).recentFiles[0].path, u"/kept");
    EXPECT_EQ(record_of<vorn::settings::general_props>(*general).cfuMode, c.loads ? 2 : 1);
  }
  EXPECT_FALSE(applied_flag);
  // The handler refers to local variables of this test, while the registry lives as long as the
  // process, so it must be removed before the test returns.
  services->unregister_service(reg);
}

TEST_F(nsm_site, SaveRootWritesTheRecordThatLoadRootReadsBack) {
  auto lru = vorn::settings::create_lru_component();
  record_of<lru_component>(*lru).recentFiles.push_back({u"/a", u"b", 1});
  site()->register_component(lru_path, lru);
  shell->root().version = 42;
  std::string text;
  {
    // The inner block ends the writer's life before the text is looked at.
    vorn::nsm::details::writer_context writer(std::make_shared<vorn::nsm::details::json::json>(text));
    site()->save_root(writer);
  }
  SCOPED_TRACE(text);
  // The second shell starts with a record of its own and nothing registered, so the load has to
  // create the LRU component from the type id in the text.
  auto other = vorn::com::details::make_value<fake_shell>();
  vorn::nsm::details::reader_context reader(
      std::make_shared<vorn::nsm::details::json::json>(std::string_view(text)), 0);
  ASSERT_TRUE(other.query<INsmSite>()->load_root(reader));
  EXPECT_EQ(other->root().version, 42u);
  auto back = other.query<INsmSite>()->find_component(lru_path);
  ASSERT_TRUE(back);
  // The two components are different objects, so their records are compared and not their
  // pointers.
  EXPECT_EQ(record_of<lru_component>(*back), record_of<lru_component>(*lru));
}

// The part attached to a settings store's record, as the main window attaches it: what the site
// registers is what the store saves and loads, and a failed load through the site leaves the
// store's record object, its values and its live components in place.
struct nsm_site_on_store : nsm_site {
  // The base SetUp comes first because it puts the process services in place. The process id in
  // the folder name keeps test programs that run at the same time apart, and remove_all clears
  // what an aborted run left. attach_root then replaces the record that the shell attached in its
  // constructor.
  void SetUp() override {
    nsm_site::SetUp();
    folder = std::filesystem::temp_directory_path() / ("nsm_site_on_store_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "config");
    tess::set_environment_variable("XDG_CONFIG_HOME", (folder / "config").string());
    store.configure(u"Nsm Site Test", {1, 0, 0, 0}, folder);
    // With this location the store writes to portable_settings_path, the file that stored_text
    // reads.
    store.root().locationType = vorn::settings::location_portable;
    shell->attach_root(store.root());
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string stored_text() const {
    std::ifstream in(store.portable_settings_path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder;
  vorn::settings::settings_store store;
};

TEST_F(nsm_site_on_store, TheSiteWorksOnTheAttachedRecordThroughSaveLoadAndAFailedLoad) {
  auto lru = vorn::settings::create_lru_component();
  record_of<lru_component>(*lru).recentFiles.push_back({u"/saved", u"", 1});
  site()->register_component(lru_path, lru);
  // Both sides must refer to one record object; the rest of the test relies on a change through
  // either being visible in the other.
  EXPECT_EQ(&shell->root(), &store.root());
  EXPECT_EQ(store.root().find_item(lru_path).get(), lru.get());

  store.save_app_settings();
  EXPECT_NE(stored_text().find("/saved"), std::string::npos);

  // The store's load reads into the live component.
  record_of<lru_component>(*lru).recentFiles[0].path = u"/changed";
  ASSERT_TRUE(store.load_app_settings(false));
  // "/changed" existed only in memory, so the load puts "/saved" back, and it does so inside the
  // registered object.
  EXPECT_EQ(site()->find_component(lru_path).get(), lru.get());
  ASSERT_EQ(record_of<lru_component>(*lru).recentFiles.size(), 1u);
  EXPECT_EQ(record_of<lru_component>(*lru).recentFiles[0].path, u"/saved");

  // A load through the site that fails half-way keeps the store's record as it was.
  store.root().lastCfuCheck = 77;
  vorn::settings::root_component* const record = &store.root();
  // lastCfuCheck and the "/lost" entry are read before the bool given for "icons" ends the load,
  // so both 77 and "/saved" have to be restored.
  vorn::nsm::details::reader_context reader(
      std::make_shared<vorn::nsm::details::json::json>(
          R"({"lastCfuCheck":5,"items":{"Settings group.User Interface":{"LRU:1@{AB336EFF-9CCB-4F4F-8A7F-819663DBADAF}":)"
          R"({"recentFiles":[{"path":"/lost"}],"icons":true}}}})"),
      0);
  EXPECT_FALSE(site()->load_root(reader));
  // Restoring must work inside the existing record, since the shell and the store both keep
  // referring to it.
  EXPECT_EQ(&store.root(), record);
  EXPECT_EQ(store.root().lastCfuCheck, 77);
  EXPECT_EQ(store.root().locationType, vorn::settings::location_portable);
  EXPECT_EQ(store.root().find_item(lru_path).get(), lru.get());
  ASSERT_EQ(record_of<lru_component>(*lru).recentFiles.size(), 1u);
  EXPECT_EQ(record_of<lru_component>(*lru).recentFiles[0].path, u"/saved");

  // What the store saves next is the restored record; what the site writes is the same.
  store.save_app_settings();
  const std::string text = stored_text();
  EXPECT_NE(text.find("/saved"), std::string::npos);
  EXPECT_EQ(text.find("/lost"), std::string::npos);
  std::string written;
  {
    vorn::nsm::details::writer_context writer(std::make_shared<vorn::nsm::details::json::json>(written));
    site()->save_root(writer);
  }
  // The texts must match exactly, so the site may not add or reorder anything compared with the
  // store's own output.
  EXPECT_EQ(written, vorn::settings::save_settings_to_json(store.root()));
}

}  // namespace
