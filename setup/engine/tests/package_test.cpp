// Loading a package: properties, components and features read, and the operation decided from
// what is installed and what the system offers.
#include "setup/engine/package.hpp"

#include <gtest/gtest.h>

#include "platform/base/os_version.hpp"
#include "quarn/error.hpp"
#include "setup/engine/tests/package_fixture.hpp"

using namespace setup;

namespace {

// What one load gives back: hr stays S_OK unless the loading throws, and cmd is the package's
// command line as the loading left it, with the operation it decided.
struct load_outcome {
  HRESULT hr = S_OK;
  setup_command_line cmd;
};

// Keeps the last package in pkg_ after load returns, failed or not, so that a test can look at its
// states, properties and features.
class Package : public package_fixture {
 protected:
  // Loads root_/pkg without the interactive part. The hives must be seeded and config.ini written
  // before the call, because the operation is decided during it. Only an hresult_error becomes an
  // outcome; any other exception leaves load and fails the test.
  load_outcome load(std::u16string_view args = u"") {
    load_outcome out;
    out.cmd = parse_setup_command_line(u"setup " + std::u16string(args)).record;
    // The new package is built before the assignment destroys the old one, so both exist for a
    // moment unless the test has reset pkg_ first.
    pkg_ = std::make_unique<package>(out.cmd);
    try {
      pkg_->load_now(root_ / "pkg", false);
    } catch (const quarn::details::hresult_error& e) {
      out.hr = e.hresult();
    }
    // Taken after the loading, because the parsed copy from before it does not hold the decided
    // operation or the machine flag.
    out.cmd = pkg_->command_line();
    return out;
  }
  // The fixture is destroyed after TearDown, so a package left here outlives its folders. Tests
  // that tear down and set up again reset it first.
  std::unique_ptr<package> pkg_;
};

}  // namespace

TEST_F(Package, DecidesTheOperationFromTheInstalledVersion) {
  const struct {
    const char* name;
    std::optional<version_t> installed;
    std::string extra;
    std::u16string args;
    std::int32_t operation;
  } cases[] = {
      {"nothing installed", std::nullopt, "", u"", install},
      {"same version", version_t{2, 1, 0, 17}, "", u"", change_features},
      {"same version, uninstall asked", version_t{2, 1, 0, 17}, "", u"-u", uninstall},
      {"newer installed", version_t{2, 1, 0, 18}, "", u"", newer_installed},
      {"newer installed, uninstall asked", version_t{3, 0, 0, 0}, "", u"--uninstall", newer_installed},
      {"older, same major.minor", version_t{2, 1, 0, 3}, "", u"", upgrade},
      {"older minor", version_t{2, 0, 9, 9}, "", u"", remove_previous},
      {"below AllowUpgradeOn", version_t{2, 0, 9, 9}, "AllowUpgradeOn=2.0.10.0\n", u"", remove_previous},
      {"at AllowUpgradeOn", version_t{1, 5, 0, 0}, "AllowUpgradeOn=1.5.0.0\n", u"", upgrade},
      {"older, uninstall asked", version_t{2, 1, 0, 3}, "", u"-u", uninstall},
  };
  for (const auto& c : cases) {
    // The test framework has already called SetUp once, and will call TearDown after the last row,
    // so each row closes the previous folders before it opens new ones. Otherwise the entry seeded
    // by one row would still be there for the next.
    TearDown();
    SetUp();
    write_config(c.extra);
    if (c.installed) seed_installed(HKEY_CURRENT_USER, *c.installed);
    const auto out = load(c.args);
    EXPECT_EQ(out.hr, S_OK) << c.name;
    EXPECT_EQ(out.cmd.operation, c.operation) << c.name;
    // The entry is in the current user's hive, so the run stays a per-user one.
    EXPECT_EQ(out.cmd.machine, 0u) << c.name;
    if (c.installed) {
      // The recorded folder wins over INSTALLDIR_USER of config.ini, even where the operation is
      // newer_installed or remove_previous.
      EXPECT_EQ(pkg_->get_property(u"INSTALLDIR", true), u"/srv/where-it-was/") << c.name;
      EXPECT_EQ(pkg_->get_property(u"PreviousVersion", false), c.installed->display_text()) << c.name;
    }
    pkg_.reset();
  }
}

TEST_F(Package, RequirementsAndIncompatibleProductsOverrideTheOperation) {
  // Fixes the system version at 10.0.19045, so the rows do not depend on the machine: build 22000
  // is too new for it, but is ignored where the required version is 603. "1100x" is ignored as a
  // whole; read as 1100 it would give os_unsupported.
  tess::scoped_os_version os({10, 0, 19045});
  const struct {
    const char* name;
    std::string extra;
    std::int32_t operation;
  } cases[] = {
      {"newer system required", "RequiredOSVersion=1100\n", os_unsupported},
      {"newer build required", "RequiredOSVersion=1000\nRequiredOSBuild=22000\n", os_unsupported},
      {"build without a 10.0 requirement", "RequiredOSVersion=603\nRequiredOSBuild=22000\n", install},
      {"not a number in full", "RequiredOSVersion=1100x\n", install},
      {"incompatible product", "IncompatibleProduct=Other\nIncompatibleProduct.id=,{ABC},{OTHER}\n",
       incompatible_installed},
      {"empty items name nothing", "IncompatibleProduct=Other\nIncompatibleProduct.id=,\n", install},
      {"arm64 setup offered", "HasArm64Setup=yes\n", install},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    write_config(c.extra);
    // Present for every row, but it counts only where IncompatibleProduct.id lists {OTHER}; there
    // the empty first item and the absent {ABC} are passed over. An empty id joined to the
    // Uninstall path would name the Uninstall key itself, which this entry makes exist.
    seed_installed(HKEY_LOCAL_MACHINE, {1, 0, 0, 0}, u"{OTHER}");
    const auto out = load();
    EXPECT_EQ(out.hr, S_OK) << c.name;
    EXPECT_EQ(out.cmd.operation, c.operation) << c.name;
    if (c.operation == incompatible_installed) {
      EXPECT_EQ(out.cmd.incompatible_product, u"Other");
    }
    pkg_.reset();
  }
}

// Two separate causes of a machine run, neither asked for on the command line: an entry in the
// machine hive, and the AllUsersOnly key.
TEST_F(Package, MachineEntriesAndAllUsersOnlyMakeAMachineRun) {
  write_config();
  seed_installed(HKEY_LOCAL_MACHINE, {2, 1, 0, 17});
  auto out = load();
  EXPECT_EQ(out.cmd.machine, 1u);
  EXPECT_EQ(out.cmd.operation, change_features);
  pkg_.reset();
  // Drops the machine entry, so that the second half rests on AllUsersOnly alone.
  TearDown();

  SetUp();
  // The value is 0 and the run is still for all users: the presence of the key decides, not its
  // number.
  write_config("AllUsersOnly=0\n");
  out = load();
  EXPECT_EQ(out.cmd.machine, 1u);
  EXPECT_TRUE(out.cmd.all_users_only);
  // With nothing installed the folder comes from INSTALLDIR_MACHINE: $(PROGRAMFILES) becomes /opt/
  // and the backslashes become slashes.
  EXPECT_EQ(pkg_->get_property(u"INSTALLDIR", true), u"/opt/qvx-software/Sample/");
}

TEST_F(Package, RefusesWhatItCannotDoSafely) {
  // Nothing to uninstall: the loading fails rather than remove a configured folder.
  write_config();
  // No entry was seeded, so the request to uninstall has no installed copy to work on.
  auto out = load(u"-u -silent");
  EXPECT_EQ(out.hr, E_INVALIDARG);
  // The states end with the same error that load_now throws, so code waiting on a state learns of
  // the failure too.
  EXPECT_EQ(pkg_->config_loaded.result(), E_INVALIDARG);
  EXPECT_EQ(pkg_->fully_loaded.result(), E_INVALIDARG);
  pkg_.reset();

  // Version parts must fit their stored 16 bits.
  write_config("", "", "[Configuration]\nMAJOR=65536\n");
  // The [Configuration] put in front wins over the later MAJOR=2, so the major version read is
  // 65536, one more than 16 bits hold.
  out = load();
  EXPECT_EQ(out.hr, E_INVALIDARG);
  EXPECT_EQ(pkg_->checks_done.result(), E_INVALIDARG);  // nobody waits for ever
  pkg_.reset();

  // A missing configuration fails every state with the read error.
  std::filesystem::remove(root_ / "pkg" / "config.ini");
  out = load();
  EXPECT_EQ(out.hr, HRESULT(0x80070002));
  EXPECT_EQ(pkg_->config_loaded.result(), HRESULT(0x80070002));
  EXPECT_EQ(pkg_->fully_loaded.result(), HRESULT(0x80070002));
  pkg_.reset();

  // The file can be read but has no [Configuration] section, which gives another error than a
  // missing file.
  std::ofstream(root_ / "pkg" / "config.ini") << "[General]\n";
  EXPECT_EQ(load().hr, HRESULT(0x80070490));
}

TEST_F(Package, ReadsPropertiesComponentsAndFeatures) {
  write_config("ProductName=From config\nEULA=../../etc/passwd\n");
  // The same version as the package, so the operation is change_features and the recorded feature
  // states are read.
  seed_installed(HKEY_CURRENT_USER, {2, 1, 0, 17});
  {
    HKEY key = nullptr;
    const std::u16string path = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                                tess::utf8_to_utf16(app_id) +
                                u"\\Features\\{9E5F0D2B-6A1C-4C3E-8F7A-1B2C3D4E5F60}";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              0);
    // Docs has selected=1 in config.ini, so a state of 0 after the loading can only come from this
    // record.
    const DWORD off = 0;
    RegSetValueExW(key, u"CurrentState", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), 4);
    RegCloseKey(key);
  }
  // The command line wins over ProductName of config.ini, and a property with an empty value does
  // not fail the loading. The name is looked up below in another case.
  const auto out = load(u"--prop ProductName=From-command-line --prop A=");
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_EQ(pkg_->get_property(u"productname", false), u"From-command-line");
  EXPECT_EQ(pkg_->get_property(u"SYSDIR", false), u"/usr/lib/");
  EXPECT_EQ(pkg_->get_property(u"LOCALAPPDATA", false),
            tess::utf8_to_utf16((root_ / "data").string()) + u"/");
  EXPECT_EQ(pkg_->get_property(u"STARTMENU_BASE", false),
            tess::utf8_to_utf16((root_ / "data" / "applications").string()) + u"/");
  EXPECT_EQ(pkg_->eula_text(), "");  // a plain name in the package folder only

  ASSERT_EQ(pkg_->components().size(), 1u);  // "old" is an x86 component
  const component_t& main = *pkg_->components()[0];
  ASSERT_EQ(main.files.size(), 1u);
  // From "bin?tool*1*appid={X}": the source stands before the question mark, the target up to the
  // first star, then the flags, then the named part.
  EXPECT_EQ(main.files[0].source, u"bin");
  EXPECT_EQ(main.files[0].target, u"tool");
  EXPECT_EQ(main.files[0].flags, 1u);
  EXPECT_EQ(main.files[0].appid, u"{X}");
  ASSERT_EQ(main.links.size(), 1u);
  // Still unexpanded: the component keeps the property reference as written, as it does in
  // install_dir below.
  EXPECT_EQ(main.links[0].target, u"$(INSTALLDIR)tool");
  ASSERT_EQ(main.folders.size(), 1u);
  EXPECT_TRUE(main.folders[0].flag);
  EXPECT_EQ(main.install_dir, u"$(INSTALLDIR)");

  feature_t* root = pkg_->feature_root();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->children.size(), 1u);  // the child without an id is skipped
  // The root names main and old, but the component left out for its platform is not attached to
  // the feature either.
  EXPECT_EQ(root->components.size(), 1u);
  feature_t* docs = root->children[0].get();
  EXPECT_EQ(docs->installed, 0);  // recorded off (operation 3 reads the states)
  EXPECT_EQ(docs->requested, 0);
  EXPECT_EQ(pkg_->feature_set_names(), std::vector<std::u16string>{u"Minimal"});
}

TEST_F(Package, FeatureCyclesAndBadEntriesFailTheLoading) {
  const struct {
    const char* name;
    std::string sections;
    HRESULT hr;
  } cases[] = {
      {"cycle", "[Feature_Docs]\nid={9E5F0D2B-6A1C-4C3E-8F7A-1B2C3D4E5F60}\nchildren=Docs\n", E_INVALIDARG},
      {"short appid part", "[Component_main]\nf1=a*6*app\n", E_INVALIDARG},
      {"missing shortcut section", "[Component_main]\nshortcuts=gone\n", HRESULT(0x80070490)},
      {"component version too large", "[Component_main]\nversion=1.70000.0.0\n", E_INVALIDARG},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    // Passed as the prefix, so these keys win over the ones the standard sections give, such as f1
    // and version of Component_main. The version row fails because 70000 does not fit 16 bits.
    write_config("", "", c.sections);
    EXPECT_EQ(load().hr, c.hr) << c.name;
    pkg_.reset();
  }
}

// Features that name the same sub-feature twice, level after level: the tree holds each feature
// once (under the first that names it), not two to the power of the depth.
TEST_F(Package, ASubFeatureNamedByMoreThanOneParentIsReadOnce) {
  // Read once per mention, L1 would appear twice, L2 four times and L16 65536 times. Read once
  // each, the tree has 16 levels, Docs and the root: 18 features.
  constexpr int depth = 16;
  std::string sections = "[Feature_Docs]\nid={9E5F0D2B-6A1C-4C3E-8F7A-1B2C3D4E5F60}\nchildren=L1,L1\n";
  for (int level = 1; level <= depth; ++level) {
    char id[40];
    std::snprintf(id, sizeof id, "{00000000-0000-0000-0000-%012d}", level);
    sections += "[Feature_L" + std::to_string(level) + "]\nid=" + id + "\n";
    // The last level names no children, since there is no section for a level 17.
    if (level < depth)
      sections += "children=L" + std::to_string(level + 1) + ",L" + std::to_string(level + 1) + "\n";
  }
  write_config("", "", sections);
  ASSERT_EQ(load().hr, S_OK);
  std::size_t features = 0;
  pkg_->feature_root()->for_each([&](feature_t&) { ++features; });
  EXPECT_EQ(features, std::size_t(depth + 2));  // with the root and Docs
}

TEST_F(Package, PreparesFeatureStatesAndFolderPropertiesForTheOperation) {
  // This second [Feature_Docs] adds to the first: the id comes from one and the start menu flag
  // and conditions from the other.
  write_config("STARTMENU=$(STARTMENU_BASE)Sample\\\n",
               "[Feature_Docs]\nstartmenu=1\nconditions=DOCSDIR,OTHER\n");
  const auto out = load();
  ASSERT_EQ(out.hr, S_OK);
  feature_t& docs = *pkg_->feature_root()->children[0];
  ASSERT_TRUE(docs.start_menu);

  // An upgrade turns installed 1, requested 0 into 0 and 1, so the feature is put in place again.
  // An uninstall keeps installed and clears requested, and a change of features leaves both as
  // they are.
  const struct {
    std::int32_t operation;
    std::uint8_t installed, requested;
    std::uint8_t installed_after, requested_after;
  } cases[] = {
      {upgrade, 1, 0, 0, 1},
      {uninstall, 1, 1, 1, 0},
      {remove_previous, 1, 1, 0, 1},
      {change_features, 1, 0, 1, 0},
  };
  for (const auto& c : cases) {
    // command_line() gives access to the package's own record, which prepare_operation reads, so
    // one loaded package serves all the rows.
    pkg_->command_line().operation = c.operation;
    docs.installed = c.installed;
    docs.requested = c.requested;
    pkg_->prepare_operation();
    EXPECT_EQ(docs.installed, c.installed_after) << c.operation;
    EXPECT_EQ(docs.requested, c.requested_after) << c.operation;
  }

  // The selected case has to come first, because the unselected one below leaves both properties
  // empty.
  pkg_->set_property(u"DOCSDIR", u"/docs");
  docs.requested = 1;
  pkg_->apply_startmenu_feature();
  pkg_->remove_unselected_conditions(*pkg_->feature_root());
  EXPECT_FALSE(pkg_->get_property(u"STARTMENU", true).empty());
  EXPECT_EQ(pkg_->get_property(u"DOCSDIR", true), u"/docs");
  docs.requested = 0;
  pkg_->apply_startmenu_feature();
  pkg_->remove_unselected_conditions(*pkg_->feature_root());
  EXPECT_TRUE(pkg_->get_property(u"STARTMENU", true).empty());
  EXPECT_TRUE(pkg_->get_property(u"DOCSDIR", true).empty());
}

TEST_F(Package, FeatureSetsAndSelectionsChangeOnlyWhatTheyName) {
  write_config();
  ASSERT_EQ(load().hr, S_OK);
  feature_t& docs = *pkg_->feature_root()->children[0];
  EXPECT_EQ(docs.requested, 1);
  pkg_->select_feature_set(5);  // no such set: nothing
  EXPECT_EQ(docs.requested, 1);
  // The index counts from 0, so this is [FeatureSet_1], which disables Docs by its id.
  pkg_->select_feature_set(0);  // "garbage" in its list names nothing (never the root)
  EXPECT_EQ(docs.requested, 0);
  EXPECT_EQ(pkg_->feature_root()->requested, 1);

  // One entry, for Docs: the root is not part of a selection, so a peer cannot switch it off this
  // way.
  auto selection = pkg_->features().collect_selection();
  ASSERT_EQ(selection.size(), 1u);
  EXPECT_EQ(selection[0].second, 0);
  selection[0].second = 0x7F;  // whatever a peer sends, a state is 0 or 1
  pkg_->features().apply_selection(selection);
  EXPECT_EQ(docs.requested, 1);
}

TEST_F(Package, FoldersAreListedOnceInFolderOrder) {
  write_config();
  ASSERT_EQ(load().hr, S_OK);
  const std::u16string existing = tess::utf8_to_utf16((root_ / "pkg").string());
  // Added before its parent but listed after it, so going through the list in order reaches a
  // folder before what lies inside it.
  pkg_->add_folder(u"/opt/b/sub", false, false);
  pkg_->add_folder(u"/opt/B", false, true);
  // Equal to /opt/B but for case, so it adds no entry: the first spelling and its flag of true
  // both stay.
  pkg_->add_folder(u"/opt/b", false, false);  // the first force flag stays
  pkg_->add_folder(existing, true, false);    // exists: never created, so never removed
  std::vector<std::pair<std::u16string, bool>> listed(pkg_->folders().begin(), pkg_->folders().end());
  EXPECT_EQ(listed,
            (std::vector<std::pair<std::u16string, bool>>{{u"/opt/B", true}, {u"/opt/b/sub", false}}));
}

TEST_F(Package, AnInteractiveLoadingDecodesTheIcon) {
  write_config();
  std::filesystem::copy_file(TESS_SAMPLE_PACKAGE "/icon.png", root_ / "pkg" / "icon.png");
  setup_command_line cmd;
  {
    package pkg(cmd);  // gone before the next one loads: it holds the running-instance mutex
    // Calls load_now directly because load always passes false, and the icon is wanted from an
    // interactive loading.
    pkg.load_now(root_ / "pkg", true);
    EXPECT_EQ(pkg.icon_loaded.result(), S_OK);
    auto icon = pkg.take_icon();
    ASSERT_TRUE(icon);
    UINT width = 0, height = 0;
    icon->GetSize(&width, &height);
    EXPECT_EQ(width, 4u);
    // The first take_icon handed the icon over, so the package has none left to give.
    EXPECT_FALSE(pkg.take_icon());
  }

  std::ofstream(root_ / "pkg" / "icon.png") << "not a picture";
  package broken(cmd);
  broken.load_now(root_ / "pkg", true);
  // A failed HRESULT is negative. The icon has a state of its own, so a bad picture does not stop
  // the package from loading fully.
  EXPECT_LT(*broken.icon_loaded.result(), 0);  // only the icon fails
  EXPECT_EQ(broken.fully_loaded.result(), S_OK);
}
