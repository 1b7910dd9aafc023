// The Customize Installation dialog's rules: sizes, feature checks, the folder check, and the
// dialog driven through the wizard.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/base/utf.hpp"
#include "setup/app/customize_dialog.hpp"

using namespace setup;
using namespace setup::app;

namespace {

TEST(CustomizeRules, ByteSizesUseTheirUnit) {
  const std::pair<std::uint64_t, const char16_t*> cases[] = {
      {0, u"0 bytes"},          {1023, u"1023 bytes"},  {1024, u"1.00 KB"},       {1536, u"1.50 KB"},
      {1048575, u"1024.00 KB"}, {1u << 20, u"1.00 MB"}, {1ull << 30, u"1.00 GB"}, {5ull << 40, u"5120.00 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
}

// root ─ a ─ a1 (required)
//        │ └ a2
//        b
struct small_tree {
  feature_t root, *a, *a1, *a2, *b;
  component_t big, small;
  small_tree() {
    big.size = 3000;
    small.size = 100;
    auto add = [](feature_t& parent, std::uint8_t requested) {
      parent.children.push_back(std::make_unique<feature_t>());
      feature_t* f = parent.children.back().get();
      f->parent = &parent;
      f->requested = requested;
      return f;
    };
    a = add(root, 1);
    a1 = add(*a, 1);
    a1->required = 1;
    a2 = add(*a, 0);
    b = add(root, 0);
    a->components = {&small};
    a2->components = {&big};
  }
};

TEST(CustomizeRules, CheckingWalksChildrenAndAncestorsButNeverChangesRequiredFeatures) {
  small_tree t;
  EXPECT_EQ(feature_selected_size(*t.a), 100u);
  set_feature_checked(*t.a2, 1, true);
  EXPECT_EQ(feature_selected_size(*t.a), 3100u);

  t.a->requested = 0;
  set_feature_checked(*t.a2, 0, true);
  set_feature_checked(*t.a2, -1, true);  // selecting selects the ancestors
  EXPECT_EQ(t.a->requested, 1);
  EXPECT_EQ(t.root.requested, 1);

  int changes = 0;
  set_feature_checked(*t.b, 1, true);
  set_feature_checked(*t.b, -1, true, [&](feature_t&) { ++changes; });  // deselecting keeps the ancestors
  EXPECT_EQ(t.b->requested, 0);
  EXPECT_EQ(t.root.requested, 1);
  EXPECT_EQ(changes, 1);

  // A feature whose required child stays selected is selected again by the walk up from it.
  changes = 0;
  set_feature_checked(*t.a, -1, true, [&](feature_t&) { ++changes; });
  EXPECT_EQ(t.a2->requested, 0);
  EXPECT_EQ(t.a1->requested, 1);
  EXPECT_EQ(t.a->requested, 1);
  EXPECT_EQ(changes, 3);

  set_feature_checked(*t.a1, -1, true);  // required: nothing changes here
  EXPECT_EQ(t.a1->requested, 1);
  EXPECT_EQ(t.a->requested, 1);  // but the walk up selects the parent
  changes = 0;
  set_feature_checked(*t.b, 0, true, [&](feature_t&) { ++changes; });  // already clear: stops
  EXPECT_EQ(changes, 0);
}

TEST(CustomizeRules, TheFolderCheckRefusesUnsafeAndUnsuitableFolders) {
  const std::string home = std::filesystem::temp_directory_path() / "tess-customize-home";
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  const auto writable = std::filesystem::temp_directory_path() / "tess-customize-target" / "App";
  const struct {
    std::string folder;
    bool machine;
    bool acceptable;
  } cases[] = {
      {writable.string(), false, true},
      {writable.string() + "/", false, true},
      {"relative/App", false, false},
      {"/", false, false},
      {"/ab", false, false},  // shorter than four characters
      {"/tmp//App", false, false},
      {"/tmp/A*p", false, false},
      {"/tmp/A?p", false, false},
      {"/tmp/A\np", false, false},
      {"/proc/tess-app", false, ::geteuid() == 0},  // not writable by a user
      {home + "/App", true, false},                 // a machine-wide folder inside a home
      {home + "/../elsewhere-App", true, true},
      {"/opt/tess-App", true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installation_folder_acceptable(tess::utf8_to_utf16(c.folder), c.machine, false), c.acceptable)
        << c.folder << " " << c.machine;
  std::filesystem::remove_all(home);
}

}  // namespace
