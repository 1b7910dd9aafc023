/*
 * Saves and loads layouts through a live docking host and compares what the user would see, the
 * place and visibility of each client window, as well as the saved text. The usual path is to
 * arrange a host, save it, build a second host with the same clients placed differently, load, and
 * compare. The layout travels between the two as JSON, through the registry, or in an older nested
 * form. Clients are matched by name, so they must be created before the load. Damaged layouts must
 * be refused with the host left as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "platform/base/utf.hpp"
#include "platform/registry/hive_location.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/settings/nsm/registry.hpp"
#include "vorn/docframe/tests/site_fixture.hpp"

namespace {

using namespace docframe_test;
using namespace vorn::nsm::details;

// Goes through the component interface, as a caller that knows nothing of the concrete type would,
// and returns the text collected in `out`.
std::string to_json(IComponent& c) {
  std::string out;
  writer_context ctx(std::make_shared<json::json>(out));
  c.save(ctx, {}, 0x80);
  return out;
}

// Loads with load_replace into a new component; next_member(true) has to move the reader to the
// top member before load().
com_ptr<IComponent> from_json(const std::string& text) {
  auto c = make_frame_component();
  reader_context ctx(std::make_shared<json::json>(text), load_replace);
  ctx->next_member(true);
  c->load(ctx);
  return c;
}

struct SiteLayout : site_fixture {
  // Documents in main and in a generated frame below it, tools in default and in a frame
  // beside main, one hidden tool, a moved separator.
  void arrange() {
    add(u"devices");
    add(u"log");
    client_t* hidden = add(u"hidden");
    // A hidden client is part of the arrangement, because its state must survive a load as well.
    impl->set_client_visible(hidden, false);
    add(u"s1", 0);
    add(u"s2", 0);
    auto [docs, made] = host->create_document_frame(1);
    frame(u"main")->dock_beside(docs, 3);
    // The document frame has a generated name, so it is read from the frame itself. `docs` keeps
    // the frame, and with it the string, alive during the call.
    add(u"s3", 0, true, std::static_pointer_cast<child_frame_t>(docs)->name.c_str());
    auto [side, made2] = host->get_or_create_frame(u"props", 2, false);
    frame(u"main")->dock_beside(side, 2);
    add(u"props", 1, true, u"props");
    impl->root()->separator = 0.3f;
    // Setting the separator does not move windows by itself; this pass places them, so that
    // windows() sees the final positions.
    impl->update(4);
  }
  // The same clients, created in another order and left where they land.
  void add_same_clients_elsewhere() {
    // Names starting with 's' are the documents, kind 0, and the others are tools. "hidden" is
    // left visible here, so the load has to hide it.
    for (auto n : {u"s3", u"props", u"s2", u"devices"}) add(n, n[0] == u's' ? 0 : 1);
    add(u"hidden");
    add(u"log");
    add(u"s1", 0);
  }
  // Keyed by name, so two hosts compare equal even when their clients were created in a different
  // order.
  std::map<std::u16string, std::pair<RECT, bool>> windows() {
    std::map<std::u16string, std::pair<RECT, bool>> out;
    for (client_base* c : host->get_clients())
      out[c->name] = IsWindowVisible(c->client_window) ? std::pair{rect_of(c->client_window), true}
                                                       : std::pair{RECT{}, false};  // hidden: place unused
    return out;
  }
  // Settings and machine hive in a private folder; the caller removes it.
  static std::filesystem::path use_private_registry() {
    // The process id and the test name keep runs side by side from sharing a folder.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tess-dock-" + std::to_string(getpid()) + "-" + test->name());
    std::filesystem::create_directories(folder);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    tess::registry::set_machine_root(folder / "machine");
    return folder;
  }
  static auto dock_key() {
    return registry::make_registry_collection(
        {HKEY_CURRENT_USER, u"Software\\Test\\Dock", nullptr, nullptr, false}, registry::option_full_write);
  }
  com_ptr<IComponent> through_registry(IComponent& layout) {
    {
      // This context ends with its block, before the reader below opens the same key.
      writer_context ctx(dock_key());
      layout.save(ctx, {}, 0x80);
    }
    auto loaded = make_frame_component();
    reader_context ctx(dock_key(), load_replace);
    ctx->next_member(true);
    loaded->load(ctx);
    return loaded;
  }
};

// Two saves of an unchanged host must give the same bytes. That makes the final comparison
// meaningful: the text saved after the load can be held against the first one.
TEST_F(SiteLayout, JsonRoundTripGivesIdenticalWindowsAndBytes) {
  arrange();
  const std::string saved = to_json(*host->save_layout());
  EXPECT_EQ(to_json(*host->save_layout()), saved);  // keys are 1, 2, 3 ... per save
  EXPECT_NE(saved.find(R"("key":"0x1")"), std::string::npos) << saved;
  const auto expected = windows();

  make_host(96);
  add_same_clients_elsewhere();
  ASSERT_EQ(host->load_layout(from_json(saved).get()), S_OK);
  EXPECT_EQ(windows(), expected);
  EXPECT_EQ(to_json(*host->save_layout()), saved);
}

// A frame that comes onto a bar from a saved layout, never laid out docked, gets the tabs a
// frame pinned there at run time has.
TEST_F(SiteLayout, AFrameLoadedOntoABarHasTheTabsOfOnePinnedThere) {
  add(u"devices");
  add(u"log");
  impl->update(4);
  impl->set_auto_hide(frame(u"default").get(), true);
  impl->update(4);
  std::map<std::u16string, float> pinned;
  // The widths are noted while the frame is on the bar, as the reference for the loaded one.
  for (client_base* c : host->get_clients()) pinned[c->name] = static_cast<client_t*>(c)->tab_width;
  const std::string saved = to_json(*host->save_layout());

  make_host(96);
  impl->enable_layout(false);  // as a window adds its panes and then applies its settings
  // Added in the opposite order and with layout switched off, so no pass can give the tabs a width
  // while they are still docked.
  add(u"log");
  add(u"devices");
  ASSERT_EQ(host->load_layout(from_json(saved).get()), S_OK);
  impl->enable_layout(true);
  impl->update(4);
  EXPECT_TRUE(frame(u"default")->is_auto_hidden());
  for (client_base* c : host->get_clients()) {
    // Without this, widths of zero on both sides would count as equal.
    EXPECT_GT(pinned[c->name], 0.0f);
    EXPECT_EQ(static_cast<client_t*>(c)->tab_width, pinned[c->name]) << tess::utf16_to_utf8(c->name);
  }
}

TEST_F(SiteLayout, RegistryRoundTripGivesIdenticalWindows) {
  const auto folder = use_private_registry();
  arrange();
  const std::string saved = to_json(*host->save_layout());
  const auto expected = windows();
  // The saved component does not depend on the host it came from, which the next line replaces.
  auto written = host->save_layout();
  make_host(96);
  add_same_clients_elsewhere();
  // The layout is written and read back here, after the new host is in place; the load then
  // applies what came out of the registry and not the component in memory.
  auto loaded = through_registry(*written);
  ASSERT_EQ(host->load_layout(loaded.get()), S_OK);
  EXPECT_EQ(windows(), expected);
  EXPECT_EQ(to_json(*host->save_layout()), saved);
  std::filesystem::remove_all(folder);
}

// Every split of a chain as its own record, as layouts were stored before chains.
frame_dto nested(const frame_dto& f) {
  // A leaf or an empty slot has no chain to unfold and is copied as it is.
  if (!f || f->index() != 0) return clone_frame(f);
  const auto& s = *std::get<0>(*f);
  // The record's own separator and children form the innermost split; the links are then wrapped
  // around it one at a time.
  auto inner = std::make_unique<split_frame_dto>();
  inner->separator = s.separator;
  inner->horizontal = s.horizontal;
  inner->left = nested(s.left);
  inner->right = nested(s.right);
  frame_dto node(std::in_place, std::in_place_index<0>, std::move(inner));
  // Runs from the last link to the first, because the first is the outermost split. For a chain of
  // a and b, b's sibling joins the inner split first, then a's sibling joins that pair, and a's
  // split ends up as the root. Testing before the decrement lets the unsigned index stop at 0.
  for (std::size_t i = s.chain.size(); i-- > 0;) {
    const auto& link = s.chain[i];
    auto outer = std::make_unique<split_frame_dto>();
    outer->separator = link.separator;
    outer->horizontal = link.horizontal;
    (link.sibling_first ? outer->left : outer->right) = nested(link.sibling);
    (link.sibling_first ? outer->right : outer->left) = std::move(node);
    node = frame_dto(std::in_place, std::in_place_index<0>, std::move(outer));
  }
  return node;
}

// Frames docked one beside the last on each side in turn, with a client each and separators
// moved: the saved layout comes back with the same windows, also in the nested form of older
// files as deep as the settings readers go.
TEST_F(SiteLayout, DeepDockingChainsRestoreToTheSameWindows) {
  const auto folder = use_private_registry();
  struct deep_case {
    int frames;
    bool nested_too;
  };
  // Both sizes go through JSON and the registry. The nested form is left out at 500, where its
  // records would lie deeper than the readers allow.
  for (const deep_case c : {deep_case{100, true}, deep_case{500, false}}) {
    SCOPED_TRACE(c.frames);
    make_host(96);
    // No layout pass runs while the frames are docked; switching it on again below lets the
    // finished tree be placed.
    host->enable_layout(false);
    auto last = host->find_frame(u"main");
    for (int i = 0; i < c.frames; ++i) {
      const std::string n = "frame " + std::to_string(i);
      const std::u16string name(n.begin(), n.end());
      auto [f, made] = host->get_or_create_frame(name, 2, false);
      ASSERT_TRUE(made);
      // The side goes round 0, 1, 2, 3, and each frame is docked beside the one before, so the
      // tree gets deeper with every step.
      last->dock_beside(f, i % 4);
      add(name, 1, true, name.c_str());
      auto* split = std::static_pointer_cast<child_frame_t>(f)->parent;
      // The shares repeat as 0.2, 0.35, 0.5, 0.65 and 0.8, so a separator restored to the wrong
      // split is likely to move a window.
      split->separator = 0.2f + 0.15f * float(i % 5);
      last = f;
    }
    host->enable_layout(true);
    auto saved = host->save_layout();
    const std::string text = to_json(*saved);
    const auto expected = windows();
    ASSERT_EQ(validate_layout(*frame_component_of(saved.get())), std::nullopt);

    std::vector<com_ptr<IComponent>> forms{from_json(text), through_registry(*saved)};
    if (c.nested_too) {
      frame_component old_form;
      old_form.copy_layout_from(*frame_component_of(saved.get()));
      // Only the tree changes its shape; clients and bars stay as saved, so this form must lead to
      // the same windows.
      old_form.root_frame = nested(old_form.root_frame);
      auto old = make_frame_component();
      frame_component_of(old.get())->copy_layout_from(old_form);
      forms.push_back(from_json(to_json(*old)));
    }
    // Each form is loaded over a plain layout that holds every client in "default".
    const std::string plain = R"({"root_frame":{"separator":0.5,"horizontal":true,)"
                              R"("left:1":{"key":"0x1","name":"default","type":2,"autohide_mode":"0x0"},)"
                              R"("right:1":{"key":"0x2","name":"main","type":3,"autohide_mode":"0x0"}}})";
    for (std::size_t i = 0; i < forms.size(); ++i) {
      ASSERT_EQ(host->load_layout(from_json(plain).get()), S_OK);
      // Proves that the plain layout really moved something, otherwise the next comparison could
      // pass without the form having any effect.
      ASSERT_NE(windows(), expected);
      ASSERT_EQ(host->load_layout(forms[i].get()), S_OK) << "form " << i;
      EXPECT_EQ(windows(), expected) << "form " << i;
      // Saving again gives the chained text even after the nested form was loaded.
      EXPECT_EQ(to_json(*host->save_layout()), text) << "form " << i;
    }
  }
  std::filesystem::remove_all(folder);
}

// Each change breaks a layout just saved from the same host. The load must answer E_INVALIDARG and
// leave both the saved text and the windows as they were, so the check has to come before anything
// in the host is touched.
TEST_F(SiteLayout, HostileLayoutsLeaveTheHostUnchanged) {
  arrange();
  const std::string before = to_json(*host->save_layout());
  const auto windows_before = windows();
  using mutate = void (*)(frame_component&);
  const mutate table[] = {
      [](frame_component& c) { c.root_frame.reset(); },
      [](frame_component& c) {  // the root's first child (the outermost split of a chain)
        auto& root = *std::get<0>(*c.root_frame);
        if (root.chain.empty())
          root.left.reset();
        else
          root.chain.front().sibling.reset();
      },
      [](frame_component& c) { std::get<0>(*c.root_frame)->separator = NAN; },
      [](frame_component& c) { c.ahbars.push_back({}); },
      [](frame_component& c) { c.ahbars[0].frames = {1}, c.ahbars[1].frames = {1}; },
      [](frame_component& c) { c.clients.push_back(c.clients.front()); },
      [](frame_component& c) {
        auto leaf = std::make_unique<leaf_frame_dto>();
        leaf->state = 7;
        std::get<0>(*c.root_frame)->left = frame_dto(std::in_place, std::in_place_index<1>, std::move(leaf));
      },
  };
  for (std::size_t i = 0; i < std::size(table); ++i) {
    // Saved afresh for each round, so that the changes do not add up; this works because the host
    // is expected to be unchanged after the previous one.
    auto bad = host->save_layout();
    table[i](*frame_component_of(bad.get()));
    EXPECT_EQ(host->load_layout(bad.get()), E_INVALIDARG) << i;
    EXPECT_EQ(to_json(*host->save_layout()), before) << i;
    EXPECT_EQ(windows(), windows_before) << i;
  }
  EXPECT_EQ(host->load_layout(nullptr), E_INVALIDARG);
}

// Covers clients and layout that do not match. "known" follows its frame_key 0x2 into "#a", while
// the two clients the layout does not mention go to "default" or "main" according to their kind,
// although the loaded tree has neither frame.
TEST_F(SiteLayout, UnnamedClientsLandInTheDefaultFramesWhichAreRecreated) {
  // A layout with only a generated frame on each side: neither "main" nor "default".
  const std::string text =
      R"({"clients":[{"key":"0x1","title":"known","frame_key":"0x2","visible":true},)"
      R"({"key":"0x3","title":"nobody","frame_key":"0x2","visible":true}],)"
      R"("root_frame":{"separator":0.5,"horizontal":true,"left:1":{"key":"0x2","name":"#a","type":2,"autohide_mode":"0x0"},)"
      R"("right:1":{"key":"0x4","name":"#b","type":1,"autohide_mode":"0x0"}}})";
  client_t* known = add(u"known");
  client_t* tool = add(u"tool");
  client_t* doc = add(u"doc", 0);
  ASSERT_EQ(host->load_layout(from_json(text).get()), S_OK);
  EXPECT_EQ(known->frame->name, u"#a");
  EXPECT_EQ(tool->frame, frame(u"default").get());
  EXPECT_EQ(doc->frame, frame(u"main").get());
  EXPECT_TRUE(IsWindowVisible(doc->client_window));
  // A client that is named in the layout but was never added is skipped, not created.
  EXPECT_FALSE(host->find_client(u"nobody"));
}

}  // namespace
