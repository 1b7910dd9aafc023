/*
 * Drives a docking host and compares the frame rectangles, window positions, focus, recency order
 * and client lists that result with worked values. Most tests put clients into the frames
 * `default` and `main`, act through the host, the internal site object, a frame or a client, and
 * then read state back. Frame rectangles are in DIPs while child windows are measured in pixels,
 * so the geometry checks multiply by the DPI scale. Focus changes reach the host as posted
 * messages, and a test sends them itself before it asks which client is active. Tests that cover
 * several DPIs or monitor setups make a new host for each case.
 */
#include <gtest/gtest.h>

#include "vorn/docframe/floating_frame.hpp"
#include "vorn/docframe/tests/site_fixture.hpp"

namespace {

using namespace docframe_test;

struct Site : site_fixture {};

TEST_F(Site, NewHostHasDefaultBesideMainAndOneDocumentFrame) {
  node_frame_t* root = impl->root();
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->horizontal);
  EXPECT_EQ(root->left.get(), frame(u"default").get());
  EXPECT_EQ(root->right.get(), frame(u"main").get());
  EXPECT_EQ(frame(u"default")->type(), 2u);
  EXPECT_EQ(frame(u"main")->type(), 3u);
  EXPECT_EQ(host->get_document_frame_count(), 1u);
  // With the last argument true, a name already in use gives a null frame and false; with it
  // false, the existing frame comes back.
  EXPECT_EQ(host->get_or_create_frame(u"main", 3, true), (std::pair<frame_ref, bool>{nullptr, false}));
  EXPECT_EQ(host->get_or_create_frame(u"main", 3, false).first, frame(u"main"));
  auto [a, created_a] = host->create_document_frame(1);
  auto [b, created_b] = host->create_document_frame(1);
  EXPECT_TRUE(created_a && created_b);
  EXPECT_NE(std::static_pointer_cast<child_frame_t>(a)->name,
            std::static_pointer_cast<child_frame_t>(b)->name);
  EXPECT_EQ(std::static_pointer_cast<child_frame_t>(a)->name[0], u'#');
  // The pointer starts non-null so that the later check proves a refused interface writes null
  // instead of leaving the old value.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(host->QueryInterface(make_guid("{00000000-0000-0000-0000-000000000042}"), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(host->QueryInterface(ISite::iid, &out), S_OK);
  // A successful QueryInterface hands out a reference, which has to be released here or the host
  // would be kept alive.
  static_cast<ISite*>(out)->Release();
  char16_t cls[64]{};
  GetClassNameW(host->get_hwnd(), cls, 64);
  EXPECT_EQ(std::u16string(cls), u"QVX.DOCFRAME.SITE.v1.0");
}

TEST_F(Site, GeometryOfAFreshHostAt96And144Dpi) {
  struct row {
    UINT dpi;
    float scale;
  } table[] = {{96, 1.0f}, {144, 1.5f}};
  for (const row& r : table) {
    make_host(r.dpi);
    client_t* tool = add(u"Devices", 1);
    client_t* doc = add(u"Session", 0);
    EXPECT_FLOAT_EQ(impl->context().dpi_scale, r.scale);
    // The client area is 800 by 600 pixels, so the layout works with 800 by 600 DIPs at 96 DPI and
    // about 533.3 by 400 at 144. The separator is 6 DIPs wide and centred on the split: at 96 DPI
    // the left frame ends at 397 and the right one starts at 403.
    const float w = 800 / r.scale, h = 600 / r.scale;
    const float hh = impl->context().metrics.header_height;
    auto def = frame(u"default");
    auto main = frame(u"main");
    EXPECT_EQ(def->frame_rect, (rect_f{0, 0, w / 2 - 3, h})) << r.dpi;
    EXPECT_EQ(main->frame_rect, (rect_f{w / 2 + 3, 0, w, h})) << r.dpi;
    EXPECT_EQ(def->header_rect, (rect_f{0, 0, w / 2 - 3, hh})) << r.dpi;
    EXPECT_EQ(def->close_button_rect, (rect_f{w / 2 - 3 - hh, 0, w / 2 - 3, hh})) << r.dpi;
    EXPECT_EQ(main->tab_strip_rect.height(), impl->context().metrics.tab_strip_height) << r.dpi;
    EXPECT_EQ(impl->root()->separator_rect(), (rect_f{w / 2 - 3, 0, w / 2 + 3, h})) << r.dpi;
    RECT px = rect_of(tool->client_window);
    EXPECT_EQ(px.left, 1) << r.dpi;
    // One pixel of inset below the header plus a half, because the cast cuts off the fraction. A
    // scaled header of 20.6 pixels would give 22.1 and so 22, which is 21 rounded plus the inset.
    EXPECT_EQ(px.top, LONG(hh * r.scale + 1.5f)) << r.dpi;
    EXPECT_TRUE(IsWindowVisible(tool->client_window));
    EXPECT_TRUE(IsWindowVisible(doc->client_window));
  }
}

TEST_F(Site, SuspendedLayoutRunsOnePassOnResume) {
  host->enable_layout(false);
  // The counter is read after layout is suspended, so the three clients added next must leave it
  // alone, and resuming must add one pass for all of them together.
  const int passes = impl->layout_passes();
  add(u"a");
  client_t* b = add(u"b");  // the active tab
  add(u"c", 0);
  EXPECT_EQ(impl->layout_passes(), passes);
  EXPECT_EQ(rect_of(b->client_window).right, 10);  // not moved yet
  host->enable_layout(true);
  EXPECT_EQ(impl->layout_passes(), passes + 1);
  EXPECT_NE(rect_of(b->client_window).right, 10);
  // Enabling layout that is already enabled has nothing pending and must not run another pass.
  host->enable_layout(true);
  EXPECT_EQ(impl->layout_passes(), passes + 1);
}

TEST_F(Site, UpdateFlagsAndAnEmptyHostWindow) {
  int passes = impl->layout_passes();
  impl->update(0);
  // Neither no flags nor the bit 8 asks for a layout pass. The value 5 below combines two bits and
  // still costs a single pass.
  impl->update(8);
  EXPECT_EQ(impl->layout_passes(), passes);
  impl->update(5);
  EXPECT_EQ(impl->layout_passes(), passes + 1);
  client_t* a = add(u"a");
  SetWindowPos(host->get_hwnd(), nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOMOVE);
  tess::headless::run_until_idle();
  // An odd size set by hand acts as a marker. With a host area of zero by zero the pass must leave
  // the window alone, so the width is still 3 afterwards.
  SetWindowPos(a->client_window, nullptr, 0, 0, 3, 3, SWP_NOZORDER);
  impl->relayout(true);
  EXPECT_EQ(rect_of(a->client_window).right - rect_of(a->client_window).left, 3);
  // The batch pointer must be null once a pass is over, even when there was no area to lay out.
  EXPECT_EQ(impl->context().positioning_batch, nullptr);
}

TEST_F(Site, SeparatorDragThroughTheHostIsClamped) {
  add(u"a");
  add(u"doc", 0);
  node_frame_t* root = impl->root();
  // The result is the set of flags for the update that follows; the frame rectangles are read
  // after that update. The position left of the host is held at a tenth of the width: 0.1 * 800 =
  // 80, less half the separator, puts the right edge at 77. The far end is held at 720, so `main`
  // starts at 723.
  EXPECT_EQ(root->drag_separator(-100, 10), 7u);
  impl->update(7);
  EXPECT_FLOAT_EQ(root->separator, 0.1f);
  EXPECT_EQ(frame(u"default")->frame_rect.right, 80 - 3);
  root->drag_separator(10000, 10);
  impl->update(7);
  EXPECT_EQ(frame(u"main")->frame_rect.left, 720 + 3);
}

TEST_F(Site, ClientsCreatedHiddenHaveNoTabUntilShown) {
  client_t* a = add(u"a", 1, false);
  auto def = frame(u"default");
  // A hidden client belongs to the frame's full list but not to the list of visible ones, which
  // supplies the tabs.
  EXPECT_TRUE(def->visible_clients.empty());
  EXPECT_EQ(def->clients.size(), 1u);
  impl->set_client_visible(a, true);
  // Showing a client that is already visible must not enter it in the visible list a second time.
  impl->set_client_visible(a, true);
  EXPECT_EQ(def->visible_clients.size(), 1u);
  EXPECT_EQ(def->active(), a);
}

TEST_F(Site, CreateClientRefusesOwnedWindowsAndEmptyIcons) {
  client_t* a = add(u"a");
  EXPECT_EQ(host->create_client(u"b", u"b", u"", a->client_window, icon_source::from_hash(2), 1, true),
            nullptr);
  // An icon source that holds nothing throws. The count checked afterwards shows that neither the
  // refusal nor the exception leaves a half-made client registered.
  EXPECT_THROW(host->create_client(u"c", u"c", u"", make_window(), icon_source{}, 1, true),
               std::bad_variant_access);
  EXPECT_EQ(host->get_client_count(), 1u);
  EXPECT_EQ(host->client_from_window(a->client_window), a);
}

TEST_F(Site, DestroyingTheActiveDocumentActivatesTheFrameSuccessor) {
  client_t* d1 = add(u"d1", 0);
  client_t* d2 = add(u"d2", 0);
  std::vector<std::pair<std::u16string, bool>> log;
  host->client_activation().append([&](client_base* c, bool on) { log.emplace_back(c->name, on); });
  // Makes d2 the active client, which produces the first log entry. Its destruction then has to
  // report the deactivation while the client's name can still be read.
  post_focus(QVXWM_FOCUSPATH, 1, LPARAM(d2->client_window));
  bool listener_ran = false;
  d2->destroy_listeners.push_back([&] { listener_ran = true; });
  impl->destroy_client(d2);
  tess::headless::run_until_idle();
  EXPECT_TRUE(listener_ran);
  // Further entries may follow when the successor takes over, so only a minimum is required and
  // the first two are compared.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], (std::pair<std::u16string, bool>{u"d2", true}));
  EXPECT_EQ(log[1], (std::pair<std::u16string, bool>{u"d2", false}));
  EXPECT_EQ(GetFocus(), d1->client_window);
  // The keyboard focus has already moved to d1, but the host records the active client from focus
  // messages, so the matching one is sent before asking.
  post_focus(QVXWM_FOCUSLEAFCHANGE, WPARAM(GetFocus()), 0);
  EXPECT_EQ(host->get_active_client(), d1);
}

TEST_F(Site, CloseClientsSendsCloseBeforeFreeingAndIgnoresReentrantCalls) {
  // A lambda converted to a window procedure cannot capture, so the host and the log are reached
  // through statics. They outlive the test body, hence the fresh assignment and the clear.
  static site* the_site = nullptr;
  static std::vector<std::string> events;
  the_site = impl;
  events.clear();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpszClassName = u"tess.test.docframe.closing";
  wc.lpfnWndProc = [](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_CLOSE) {
      events.push_back("close");
      // A handler that reaches back into the host while its client is closing.
      auto* c = static_cast<client_t*>(the_site->client_from_window(w));
      if (c) the_site->destroy_client(c);
      // Changes the visibility of a client while close_clients is still working through the
      // documents. That client must get its own close message all the same.
      if (auto* other = the_site->find_client(u"d2"))
        the_site->set_client_visible(static_cast<client_t*>(other), false);
      return 0;  // does not close itself
    }
    return DefWindowProcW(w, msg, wp, lp);
  };
  RegisterClassExW(&wc);
  for (auto name : {u"d1", u"d2"}) {
    HWND w = CreateWindowExW(0, u"tess.test.docframe.closing", u"", WS_CHILD, 0, 0, 5, 5, host->get_hwnd(),
                             nullptr, nullptr, nullptr);
    auto* c =
        static_cast<client_t*>(host->create_client(name, name, u"", w, icon_source::from_hash(1), 0, true));
    c->destroy_listeners.push_back([name] { events.push_back("gone"); });
    frame(u"main")->add_client(c, -1);
  }
  add(u"tool", 1);
  host->close_clients(0);
  // Both documents are told to close first and are freed once each, although the handler itself
  // asks for destruction and never closes its window. The tool has another type and survives,
  // which leaves a count of 1.
  EXPECT_EQ(events, (std::vector<std::string>{"close", "gone", "close", "gone"}));
  EXPECT_EQ(host->get_client_count(), 1u);
  EXPECT_EQ(host->count_clients(0), 0u);
  EXPECT_TRUE(frame(u"main")->clients.empty());
}

TEST_F(Site, TearingOffAndDockingBack) {
  client_t* a = add(u"a");
  client_t* b = add(u"b");
  auto def = frame(u"default");
  impl->toggle_floating(b);  // two tabs: b leaves in a generated frame
  child_frame_t* torn = b->frame;
  ASSERT_NE(torn, def.get());
  EXPECT_EQ(torn->name[0], u'#');
  EXPECT_TRUE(torn->is_floating());
  // The generated frame has the same type as `default`, the tool frame that the client came from.
  EXPECT_EQ(torn->frame_type, 2u);
  EXPECT_EQ(def->visible_clients, std::vector<client_t*>{a});
  impl->toggle_floating(b);  // its only tab: docks back home, the generated frame goes
  EXPECT_EQ(b->frame, def.get());
  EXPECT_EQ(def->visible_clients, (std::vector<client_t*>{a, b}));
  // Two leaves, `default` and `main`, show that the generated frame did not stay behind in the
  // tree.
  int leaves = 0;
  impl->root()->for_each_leaf([&](child_frame_t&) { ++leaves; });
  EXPECT_EQ(leaves, 2);
  // The only tab of a named frame floats the frame itself.
  impl->detach_client(b);
  impl->toggle_floating(a);
  EXPECT_EQ(a->frame, def.get());
  EXPECT_TRUE(def->is_floating());
}

// A stored floating rectangle opens whole on a monitor: where it was when it lies on one, else on
// the owner's monitor.
TEST_F(Site, AFloatingFrameOpensWholeOnItsOwnersMonitor) {
  // The second rectangle is the area a window may use. On the left monitor it ends at 994 instead
  // of 1024, and the expected positions respect that.
  const tess::headless::monitor_config left{{0, 0, 1280, 1024}, {0, 0, 1280, 994}};
  const tess::headless::monitor_config right{{1280, 0, 2560, 1024}, {1280, 0, 2560, 1024}};
  struct place_case {
    const char* what;
    std::vector<tess::headless::monitor_config> monitors;
    UINT dpi;
    POINT owner;
    rect_f stored;  // DIPs
    RECT opened;
  };
  // A rectangle whole on one monitor stays put; otherwise it keeps its size and moves just far
  // enough into the owner's monitor. 300 by 200 at 5000,5000 ends at 1280,994 and so starts at
  // 980,794. At 144 DPI, 957 by 480 pixels must end at 1920,1050, which gives 963,570.
  const place_case cases[] = {
      {"off every monitor", {left, right}, 96, {0, 0}, {5000, 5000, 5300, 5200}, {980, 794, 1280, 994}},
      {"on a removed monitor", {left}, 96, {0, 0}, {1500, 100, 1800, 400}, {980, 100, 1280, 400}},
      {"across two, the owner on the second",
       {left, right},
       96,
       {1400, 0},
       {1100, 100, 1500, 400},
       {1280, 100, 1680, 400}},
      {"whole on the other monitor",
       {left, right},
       96,
       {0, 0},
       {1500, 100, 1800, 400},
       {1500, 100, 1800, 400}},
      // Moved at 96 DPI, opened at 144: 1830,735 957x480 on a 1920x1080 screen.
      {"at another DPI",
       {{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}}},
       144,
       {0, 0},
       {1220, 490, 1858, 810},
       {963, 570, 1920, 1050}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The monitors are set before the host is made, and a new host per case keeps floating state
    // from carrying over.
    tess::headless::set_monitors(c.monitors);
    make_host(c.dpi);
    // The owner's position decides which monitor receives a rectangle that does not lie whole on
    // one.
    SetWindowPos(parent, nullptr, c.owner.x, c.owner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    client_t* a = add(u"a");
    auto def = frame(u"default");
    // Has to be set before the toggle, which opens the floating window from this value.
    def->last_floating_position = c.stored;
    impl->toggle_floating(a);
    ASSERT_TRUE(def->is_floating());
    EXPECT_EQ(rect_of(parent_window_of(*def)), c.opened);
    impl->toggle_floating(a);
  }
}

TEST_F(Site, AFloatingFrameClosedAndShownAgainShowsItsWindow) {
  client_t* a = add(u"a");
  auto def = frame(u"default");
  impl->toggle_floating(a);
  ASSERT_TRUE(def->is_floating());
  // The handle is kept to prove that hiding and showing the client reuses the same window, with
  // the frame floating throughout.
  const HWND floating = vorn::docframe::impl::parent_window_of(*def);
  EXPECT_TRUE(IsWindowVisible(floating));
  a->set_visible(false);
  EXPECT_FALSE(IsWindowVisible(floating));
  a->set_visible(true);
  EXPECT_TRUE(def->is_floating());
  EXPECT_TRUE(IsWindowVisible(floating));
  EXPECT_TRUE(IsWindowVisible(a->client_window));
}

TEST_F(Site, AutoHideChoosesTheSideFromMain) {
  add(u"doc", 0);
  client_t* t = add(u"t");
  auto def = frame(u"default");
  def->set_auto_hide(true);
  EXPECT_TRUE(def->is_auto_hidden());
  // `default` lies left of `main`, so it takes side 0 and the first bar. That bar uses up its
  // thickness at the left edge, which is where `main` now begins.
  EXPECT_EQ(def->autohide_mode, 0u);
  EXPECT_EQ(impl->bars()[0].frames.size(), 1u);
  EXPECT_FLOAT_EQ(frame(u"main")->frame_rect.left, impl->context().metrics.bar_thickness);
  EXPECT_FALSE(IsWindowVisible(t->client_window));
  def->set_auto_hide(false);
  EXPECT_TRUE(impl->bars()[0].frames.empty());
  // A frame below main goes to the bottom bar.
  auto [low, created] = host->get_or_create_frame(u"low", 2, false);
  // Side 3 places the new frame below `main`, and the same number is expected back as its
  // auto-hide side.
  frame(u"main")->dock_beside(low, 3);
  add(u"lt", 1, true, u"low");
  low->set_auto_hide(true);
  EXPECT_EQ(std::static_pointer_cast<child_frame_t>(low)->autohide_mode, 3u);
}

TEST_F(Site, FocusMessagesActivateClientsAndKeepRecency) {
  client_t* t = add(u"t", 1);
  client_t* d1 = add(u"d1", 0);
  client_t* d2 = add(u"d2", 0);
  HWND inner = CreateWindowExW(0, u"tess.test.docframe.parent", u"", WS_CHILD, 0, 0, 5, 5, t->client_window,
                               nullptr, nullptr, nullptr);
  // This message carries 1 while the focus is inside the host and 0 once it has left, with the
  // window in the last parameter. The window here is a child of the client's window, so the host
  // has to find the client that contains it.
  post_focus(QVXWM_FOCUSPATH, 1, LPARAM(inner));  // a control inside the tool window
  EXPECT_EQ(host->get_active_client(), t);
  EXPECT_TRUE(frame(u"default")->focused);
  // The leaf message carries the newly focused window in its first parameter instead.
  post_focus(QVXWM_FOCUSLEAFCHANGE, WPARAM(d1->client_window), 0);
  EXPECT_EQ(host->get_active_client(), d1);
  EXPECT_FALSE(frame(u"default")->focused);
  EXPECT_TRUE(frame(u"main")->focused);
  post_focus(QVXWM_FOCUSLEAFCHANGE, WPARAM(host->get_hwnd()), 0);  // no client: nothing
  EXPECT_EQ(host->get_active_client(), d1);
  // Leaving the host clears the frame's focused mark but keeps the active client.
  post_focus(QVXWM_FOCUSPATH, 0, LPARAM(d1->client_window));  // the focus left the host
  EXPECT_FALSE(frame(u"main")->focused);
  EXPECT_EQ(host->get_active_client(), d1);
  // Adding the clients gives d2, d1, t. Activating t and then d1 moves each to the front in turn,
  // which ends as d1, t, d2.
  EXPECT_EQ(impl->recency(), (std::vector<client_base*>{d1, t, d2}));
  // Until end_switch, activations leave the recency order as it is, so passing over clients does
  // not reshuffle it. Ending on d2 then moves that one client to the front: d2, d1, t.
  host->begin_switch();
  post_focus(QVXWM_FOCUSLEAFCHANGE, WPARAM(d2->client_window), 0);
  post_focus(QVXWM_FOCUSLEAFCHANGE, WPARAM(t->client_window), 0);
  EXPECT_EQ(impl->recency(), (std::vector<client_base*>{d1, t, d2}));
  host->end_switch(d2);
  EXPECT_EQ(impl->recency(), (std::vector<client_base*>{d2, d1, t}));
}

TEST_F(Site, NextClientWalksDocumentsOnly) {
  client_t* t = add(u"t", 1);
  client_t* d1 = add(u"d1", 0);
  // A lone document is its own successor, and a tool given as the start, as below, is returned
  // unchanged. With two documents the walk wraps round in both directions.
  EXPECT_EQ(impl->next_client(d1, true, false), d1);
  client_t* d2 = add(u"d2", 0);
  EXPECT_EQ(impl->next_client(t, true, false), t);
  EXPECT_EQ(impl->next_client(d1, true, false), d2);
  EXPECT_EQ(impl->next_client(d2, true, false), d1);
  EXPECT_EQ(impl->next_client(d1, false, false), d2);
  EXPECT_EQ(impl->next_client(d2, true, true), d1);  // recency: d2, d1, t
}

TEST_F(Site, ActivatingAHiddenClientShowsItFirstAndNullPicksADocument) {
  add(u"t", 1);
  client_t* d = add(u"d", 0, false);
  // The tool is visible and the only document is hidden, yet null must pick the document, show it
  // and give it the focus.
  host->activate_client(nullptr);
  EXPECT_TRUE(d->visible);
  EXPECT_EQ(GetFocus(), d->client_window);
  EXPECT_TRUE(IsWindowVisible(d->client_window));
}

}  // namespace

namespace {

using namespace docframe_test;

struct SiteMends : site_fixture {};

TEST_F(SiteMends, ADestroyedClientWindowDoesNotBreakTheLayoutPass) {
  client_t* gone = add(u"gone");
  client_t* doc = add(u"doc", 0);
  // The window goes away without the host being asked, so the client still holds a dead handle
  // when the next pass runs.
  DestroyWindow(gone->client_window);
  // A new split forces the other client to move, which proves the pass got beyond the dead window.
  // The edge is 800 * 0.3 + 3 = 243, and adding 1.5 before the cut gives 244.
  impl->root()->separator = 0.3f;
  impl->relayout(true);
  EXPECT_EQ(rect_of(doc->client_window).left, LONG(800 * 0.3f + 3 + 1.5f));
  EXPECT_EQ(impl->context().positioning_batch, nullptr);
}

TEST_F(SiteMends, DocumentFrameCountFollowsTheTree) {
  add(u"d1", 0);
  auto [docs, made] = host->create_document_frame(1);
  EXPECT_EQ(host->get_document_frame_count(), 1u);  // not in the tree yet
  frame(u"main")->dock_beside(docs, 2);
  EXPECT_EQ(host->get_document_frame_count(), 2u);
  // The generated name is the way to address this frame. The client gives it a tab, so that
  // floating can take the whole frame out of the tree and the count drops back to 1.
  client_t* d2 = add(u"d2", 0, true, std::static_pointer_cast<child_frame_t>(docs)->name.c_str());
  impl->toggle_floating(d2);  // its only tab: the frame floats
  EXPECT_EQ(host->get_document_frame_count(), 1u);
}

TEST_F(SiteMends, IconSizeIsTheSmallIconAtTheHostDpi) {
  EXPECT_EQ(host->get_icon_size(), 16u);
  make_host(144);
  // The host reports pixels, 16 * 1.5 = 24, while the metric used for layout stays at 16 DIPs.
  EXPECT_EQ(host->get_icon_size(), 24u);
  EXPECT_FLOAT_EQ(impl->context().metrics.icon_size, 16.0f);
}

TEST_F(SiteMends, ReplacingAWindowRefusesOneOwnedByAnotherClient) {
  client_t* a = add(u"a");
  client_t* b = add(u"b");
  HWND old = b->client_window;
  // The window belongs to another client, so the call is refused and b keeps the one it had.
  impl->replace_client_window(b, a->client_window);
  EXPECT_EQ(b->client_window, old);
  HWND fresh = make_window();
  impl->replace_client_window(b, fresh);  // b is the active tab: the new window takes its place
  // The lookup from window to client must follow the swap both ways: the new handle finds b and
  // the old one finds nobody.
  EXPECT_EQ(host->client_from_window(fresh), b);
  EXPECT_EQ(host->client_from_window(old), nullptr);
  EXPECT_TRUE(IsWindowVisible(fresh));
  EXPECT_FALSE(IsWindowVisible(old));
}

}  // namespace

namespace {

using namespace docframe_test;

// Stands in for the real tooltip control and keeps the latest list it was given. Each call
// replaces the whole list, so the test sees the current tooltips and none from earlier layouts.
struct recording_tooltips final : vorn::details::tooltip_control {
  void replace_tools(HWND, const std::vector<vorn::details::tooltip_entry>& entries, int) override {
    tools = entries;
  }
  std::vector<vorn::details::tooltip_entry> tools;
};

struct SiteTooltips : site_fixture {};

TEST_F(SiteTooltips, ButtonsAndTabsCarryTooltipsInPixelsAt96And144Dpi) {
  for (UINT dpi : {96u, 144u}) {
    make_host(dpi);
    auto control = std::make_unique<recording_tooltips>();
    // The raw pointer is taken before ownership moves to the host's window. It is used within this
    // pass of the loop, before the next make_host.
    recording_tooltips* tips = control.get();
    impl->window().tooltips.set_control(std::move(control));
    add(u"Devices");
    client_t* log = add(u"Log");
    impl->set_client_texts(log, std::nullopt, u"The log");
    const float s = impl->context().dpi_scale;
    const rect_f close = frame(u"default")->close_button_rect;
    const vorn::details::tooltip_entry expected{
        RECT{LONG(close.left * s), LONG(close.top * s), LONG(close.right * s), LONG(close.bottom * s)},
        u"Close"};
    EXPECT_NE(std::find(tips->tools.begin(), tips->tools.end(), expected), tips->tools.end()) << dpi;
    auto has_text = [&](std::u16string_view t) {
      return std::any_of(tips->tools.begin(), tips->tools.end(), [&](auto& e) { return e.text == t; });
    };
    EXPECT_TRUE(has_text(u"Devices")) << dpi;  // no tooltip of its own: the title
    EXPECT_TRUE(has_text(u"The log")) << dpi;
    EXPECT_TRUE(has_text(u"Auto Hide")) << dpi;
  }
}

}  // namespace

namespace {

using namespace docframe_test;

struct ClientBase : site_fixture {};

TEST_F(ClientBase, OperationsGoToTheHost) {
  client_base* a = host->create_client(u"a", u"A", u"", make_window(), icon_source::from_hash(1), 1, true);
  // The states seen here are 0 for floating, 1 for docked and 2 for a client without a frame.
  EXPECT_EQ(a->dock_state(), 2u);
  EXPECT_EQ(a->get_frame(), nullptr);
  a->attach(host->find_frame(u"default"), -1);
  client_base* b = host->create_client(u"b", u"B", u"", make_window(), icon_source::from_hash(1), 1, true);
  // Index 0 inserts b ahead of a, whereas -1 lets the frame append.
  b->attach(host->find_frame(u"default"), 0);
  EXPECT_EQ(a->get_frame(), host->find_frame(u"default"));
  EXPECT_EQ(a->dock_state(), 1u);
  EXPECT_EQ(a->get_frame()->index_of(b), 0);
  // The argument is the wanted dock state, 1 for docked and 0 for floating, so asking twice for
  // the same state has no effect.
  a->set_floating(1);  // docked: docking again changes nothing
  EXPECT_EQ(a->dock_state(), 1u);
  a->set_floating(0);
  EXPECT_EQ(a->dock_state(), 0u);
  a->set_floating(0);
  EXPECT_EQ(a->dock_state(), 0u);
  a->set_floating(1);
  EXPECT_EQ(a->dock_state(), 1u);
  EXPECT_THROW(a->set_icon(icon_source{}), std::bad_variant_access);
  // The exception must leave the previous icon in place.
  EXPECT_EQ(*a->icon.hash(), 1u);
  a->set_icon(icon_source::from_hash(7));
  EXPECT_EQ(*a->icon.hash(), 7u);
  a->set_visible(false);
  EXPECT_FALSE(a->is_visible());
  // Passing true counts visible clients, which leaves b alone after a was hidden.
  EXPECT_EQ(a->get_frame()->client_count(true), 1u);
  a->set_title(u"renamed");
  EXPECT_EQ(a->title, u"renamed");
  a->set_tooltip(u"tip");
  EXPECT_EQ(a->tab_tooltip(), u"tip");
  // Detaching takes the client out of its frame but does not destroy it; that takes the separate
  // call below, which also runs the listeners.
  a->detach();
  EXPECT_EQ(a->dock_state(), 2u);
  bool gone = false;
  a->destroy_listeners.push_back([&] { gone = true; });
  a->destroy();
  EXPECT_TRUE(gone);
  EXPECT_EQ(host->get_client_count(), 1u);
}

}  // namespace
