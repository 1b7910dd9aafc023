#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vintrop/sites/general/child_frame_site_impl.hpp"
#include "vintrop/sites/general/dockable_site_impl.hpp"
#include "vintrop/sites/general/tests/fake_owner.hpp"
#include "vorn/core/base/com/value.hpp"

using namespace sites_test;
using vintrop::sites::child_frame_site_impl;
using vintrop::sites::dockable_site_impl;
using vorn::docframe::client_base;
using vorn::docframe::icon_source;

namespace {

// Plays the main window: it combines both site parts in one object and is also the context they
// query. The counters and vectors let a test see which callbacks ran and with what.
class owner_impl : public vorn::com::details::object<owner_impl, dockable_site_impl<owner_impl>,
                                                     child_frame_site_impl<owner_impl>> {
 public:
  owner_impl& sites() { return *this; }  // its own site context
  HWND site_hwnd() { return hwnd; }
  vorn::docframe::ISite* site_docking_host() { return host.get(); }
  vorn::settings::ui_configuration& site_ui_configuration() { return ui_config; }
  vorn::settings::com_ptr<vorn::settings::IComponent> site_save_toolbars() {
    ++toolbar_saves;
    return vorn::settings::create_ui_configuration();  // any record stands for the toolbars
  }
  // The raw pointers are kept only to compare identity with the stored scheme's component; they
  // hold no reference.
  void site_load_toolbars(vorn::settings::IComponent* toolbars) { loaded_toolbars.push_back(toolbars); }
  void site_forget_active_document(client_base* client) { forgotten.push_back(client); }

  HWND hwnd = nullptr;
  vorn::com::details::com_ptr<vorn::docframe::ISite> host;
  vorn::settings::ui_configuration ui_config;
  int toolbar_saves = 0;
  std::vector<vorn::settings::IComponent*> loaded_toolbars;
  std::vector<client_base*> forgotten;
};
using owner = vorn::com::details::value_on_stack<owner_impl>;

// Destroys itself on WM_CLOSE, as a document that agrees to close.
LRESULT closing_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The host is built on `main`, so it is created after the base fixture is set up and released
// before that fixture is torn down.
struct docking_sites_test : headless_fixture {
  void SetUp() override {
    headless_fixture::SetUp();
    register_test_class(u"tess.test.sites.closing", closing_proc);
    site.hwnd = main;
    site.host = vorn::docframe::create_site(main);
    tess::headless::run_until_idle();
  }
  void TearDown() override {
    site.host = nullptr;
    headless_fixture::TearDown();
  }
  IDockableSite& dock() { return site; }
  IChildFrameSite& frames() { return site; }
  HWND pane() { return child(site.host->get_hwnd()); }
  // Has the same parent as pane(), but its window class destroys the window on WM_CLOSE, which
  // gives the close test a document that really goes.
  HWND closing_pane() {
    return CreateWindowExW(0, u"tess.test.sites.closing", u"", WS_CHILD, 0, 0, 10, 10, site.host->get_hwnd(),
                           nullptr, nullptr, nullptr);
  }
  // Registers `window` as a document and returns the client the host now holds for it, or null if
  // registration failed, which is why some tests assert on it first.
  client_base* document(HWND window, std::u16string title = u"Doc") {
    frames().create_child_frame(u"doc", std::move(title), u"tip", icon_source::from_hash(7), window);
    return site.host->client_from_window(window);
  }

  owner site;
};

}  // namespace

// The windows form two branches: tool, inner, innermost under the host, and outside,
// inside_outside directly under main. Only the first branch has a client on its way up; main
// itself and null must find none.
TEST_F(docking_sites_test, client_lookup_walks_up_to_the_main_window) {
  HWND tool = pane();
  dock().create_dockable_client(tool, u"tool", u"Tool", 5);
  HWND inner = child(tool);
  HWND innermost = child(inner);
  HWND outside = child(main);
  HWND inside_outside = child(outside);
  const struct {
    HWND window;
    bool found;
  } cases[] = {
      {tool, true},  {inner, true},    {innermost, true}, {outside, false}, {inside_outside, false},
      {main, false}, {nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dock().is_client_shown(c.window), c.found) << &c - cases;
    // The client's name comes back even when asked through a nested child, and is empty when no
    // client is found. The streamed value is the row's index in `cases`.
    EXPECT_EQ(frames().child_frame_name(c.window), c.found ? u"tool" : u"") << &c - cases;
  }
  // Hiding through the innermost window must hide the whole tool client. The result is 1 when a
  // client was found and 0 otherwise.
  EXPECT_EQ(dock().show_client(innermost, false), 1);
  EXPECT_FALSE(dock().is_client_shown(tool));
  EXPECT_EQ(dock().show_client(outside, true), 0);
  EXPECT_EQ(dock().float_client(outside), 0);
}

// create_dockable_client takes no tooltip, so the title has to serve as one. Kind 1 and the
// "default" frame set tool clients apart from documents, which have kind 0 and go to "main".
TEST_F(docking_sites_test, tool_clients_go_to_the_default_frame_with_the_title_as_tooltip) {
  HWND tool = pane();
  dock().create_dockable_client(tool, u"tool", u"Tool", 5);
  client_base* client = site.host->client_from_window(tool);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->kind, 1);
  EXPECT_EQ(client->tooltip, u"Tool");
  ASSERT_NE(client->icon.hash(), nullptr);
  EXPECT_EQ(*client->icon.hash(), 5u);
  EXPECT_EQ(client->get_frame(), site.host->find_frame(u"default"));
  EXPECT_EQ(dock().main_hwnd(), main);
}

TEST_F(docking_sites_test, child_frames_go_to_the_main_frame_and_are_activated) {
  HWND window = pane();
  client_base* client = document(window);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->kind, 0);
  EXPECT_EQ(client->get_frame(), site.host->find_frame(u"main"));
  EXPECT_EQ(GetFocus(), window);  // activated: the focus moves into it
  EXPECT_TRUE(
      frames().create_child_frame(u"again", u"T", u"", icon_source::from_hash(1), window));  // taken already

  // A missing title means "leave as is", so only the tooltip changes.
  frames().set_child_frame_texts(window, std::nullopt, u"New tip");
  EXPECT_EQ(client->title, u"Doc");
  EXPECT_EQ(client->tooltip, u"New tip");
}

// Rows whose title already ends in "*" were never marked through the site, so they check that the
// title's own ending counts: marking "a.txt*" adds no second star, and unmarking it gives "a.txt".
// The bare "*" must shrink to an empty title.
TEST_F(docking_sites_test, modified_mark_is_added_and_removed_once) {
  const struct {
    std::u16string title;
    bool modified;
    std::u16string expected;
  } cases[] = {
      {u"a.txt", true, u"a.txt*"},
      {u"a.txt*", true, u"a.txt*"},
      {u"a.txt*", false, u"a.txt"},
      {u"a.txt", false, u"a.txt"},
      {u"", true, u"*"},
      {u"*", false, u""},
      {u"ä*", false, u"ä"},
  };
  for (const auto& c : cases) {
    HWND window = pane();
    client_base* client = document(window, c.title);
    ASSERT_NE(client, nullptr);
    frames().set_child_frame_modified(child(window), c.modified);  // through a child of the document
    EXPECT_EQ(client->title, c.expected) << &c - cases;
  }
  // Marks the same document repeatedly: "twice" becomes "twice*" and must stay so.
  HWND window = pane();
  client_base* client = document(window, u"twice");
  frames().set_child_frame_modified(window, true);
  frames().set_child_frame_modified(window, true);
  EXPECT_EQ(client->title, u"twice*");
}

// The owner must be told to forget the client exactly once. After the call `client` is only
// compared by address, not dereferenced.
TEST_F(docking_sites_test, destroy_removes_the_client_and_the_window) {
  HWND window = pane();
  client_base* client = document(window);
  frames().destroy_child_frame(window);
  EXPECT_EQ(site.forgotten, std::vector<client_base*>{client});
  EXPECT_EQ(site.host->client_from_window(window), nullptr);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(docking_sites_test, close_removes_the_client_only_when_its_window_went) {
  HWND stays = pane();  // ignores WM_CLOSE
  document(stays);
  frames().close_child_frame(stays);
  EXPECT_NE(site.host->client_from_window(stays), nullptr);
  EXPECT_TRUE(IsWindow(stays));

  HWND goes = closing_pane();
  document(goes);
  // Closing through a child must reach the document above it, whose window then destroys itself.
  frames().close_child_frame(child(goes));
  EXPECT_EQ(site.host->client_from_window(goes), nullptr);
  EXPECT_FALSE(IsWindow(goes));
  // One entry per close call in total, although only one of the documents went away.
  EXPECT_EQ(site.forgotten.size(), 2u);
}

// `outside` hangs under main rather than under the host, so no lookup finds a client. Even close
// and destroy must then leave the window alone and report nothing to the owner.
TEST_F(docking_sites_test, operations_without_a_client_do_nothing) {
  HWND outside = child(main);
  frames().activate_child_frame(outside);
  frames().set_child_frame_texts(outside, u"t", u"t");
  frames().set_child_frame_modified(outside, true);
  frames().set_child_frame_icon(outside, icon_source::from_hash(3));
  frames().close_child_frame(outside);
  frames().destroy_child_frame(outside);
  EXPECT_TRUE(IsWindow(outside));
  EXPECT_TRUE(site.forgotten.empty());
  EXPECT_EQ(site.host->get_client_count(), 0u);
}

// Walks through Default, Wide and back to Default. The result tells whether a stored scheme was
// loaded, not whether the name changed: the switch to "Wide" returns false yet takes effect. The
// flag asks for the scheme being left to be saved first.
TEST_F(docking_sites_test, layout_schemes_save_the_current_and_load_the_stored) {
  auto& schemes = site.ui_config.standard_schemes;
  EXPECT_EQ(dock().layout_scheme(), "Default");

  EXPECT_FALSE(dock().switch_layout_scheme("Default", true));  // the current name: nothing stored
  EXPECT_TRUE(schemes.empty());
  EXPECT_EQ(site.toolbar_saves, 0);

  EXPECT_FALSE(dock().switch_layout_scheme("Wide", true));  // nothing stored under "Wide" yet
  EXPECT_EQ(dock().layout_scheme(), "Wide");
  // Checked before the lookups below, since operator[] would insert an empty scheme if none had
  // been saved.
  ASSERT_EQ(schemes.count("Default"), 1u);
  EXPECT_TRUE(schemes["Default"].commands);
  EXPECT_TRUE(schemes["Default"].docframe);
  EXPECT_TRUE(site.loaded_toolbars.empty());

  EXPECT_TRUE(dock().switch_layout_scheme("Default", false));
  // The very component saved when leaving "Default" must be handed back, compared by address.
  EXPECT_EQ(site.loaded_toolbars,
            std::vector<vorn::settings::IComponent*>{schemes["Default"].commands.get()});
  EXPECT_EQ(schemes.count("Wide"), 0u);  // not saved: the flag was clear
  // Still 1: only the switch from "Default" to "Wide" saved the toolbars.
  EXPECT_EQ(site.toolbar_saves, 1);
}
