/*
 * Checks the tree of frames without a full docking host: leaves hold clients as tabs, and splits
 * divide a rectangle between two children. Tests build leaves on the fixture's shared context,
 * fill them with clients and then place them, since an empty leaf normally counts as hidden and
 * gets no space. Scale, metrics, text measuring and events are read through that context, so a
 * test changes them there before the call that uses them. Selection works on the visible tabs,
 * while a second list also keeps the hidden clients.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vorn/docframe/tests/tree_fixture.hpp"

namespace {

using namespace docframe_test;

struct FrameTree : tree_fixture {};

// The leaf starts without a parent and keeps a pointer to the context, which must outlive it. Type
// 2 is a tool frame with a header; type 3 is a document frame without one.
std::shared_ptr<child_frame_t> leaf(frame_context& ctx, std::u16string name, std::uint32_t type = 2) {
  return std::make_shared<child_frame_t>(&ctx, nullptr, std::move(name), type);
}

TEST_F(FrameTree, SplitPlacesChildrenBesideTheSeparatorAndSkipsHiddenOnes) {
  auto a = leaf(context, u"a"), b = leaf(context, u"b");
  a->insert_client(make_client(u"one"), -1);
  b->insert_client(make_client(u"two"), -1);
  node_frame_t split(&context, nullptr, a, b, true);
  // The result is the number of children that got space. The 6 DIP separator is centred on the
  // split: 200 / 2 = 100, so it runs from 97 to 103.
  EXPECT_EQ(split.place({0, 0, 200, 100}, false), 2);
  EXPECT_EQ(a->frame_rect, (rect_f{0, 0, 97, 100}));
  EXPECT_EQ(b->frame_rect, (rect_f{103, 0, 200, 100}));
  EXPECT_EQ(split.separator_rect(), (rect_f{97, 0, 103, 100}));
  // Left edges are inclusive and right edges exclusive: 97 already belongs to the separator, where
  // no frame is found, and 103 is the first position of b.
  EXPECT_EQ(split.frame_at(97, 50), nullptr);
  EXPECT_EQ(split.frame_at(103, 50), b.get());

  // The same sum along the height: 100 / 2 = 50, less and plus 3, gives 47 and 53.
  split.horizontal = false;
  split.place({0, 0, 200, 100}, false);
  EXPECT_EQ(a->frame_rect, (rect_f{0, 0, 200, 47}));
  EXPECT_EQ(b->frame_rect, (rect_f{0, 53, 200, 100}));

  b->hide_client(b->clients[0]);  // b is now empty and hidden
  // With one child hidden the other takes the whole rectangle, and the separator is emptied so
  // that no stale strip remains to be hit.
  EXPECT_EQ(split.place({0, 0, 200, 100}, false), 1);
  EXPECT_EQ(a->frame_rect, (rect_f{0, 0, 200, 100}));
  EXPECT_TRUE(split.separator_rect().empty());
  a->hide_client(a->clients[0]);
  EXPECT_EQ(split.place({0, 0, 200, 100}, false), 0);
  EXPECT_TRUE(split.is_hidden());
}

TEST_F(FrameTree, SeparatorDragIsClampedToTenAndNinetyPercent) {
  auto a = leaf(context, u"a"), b = leaf(context, u"b");
  a->insert_client(make_client(u"one"), -1);
  b->insert_client(make_client(u"two"), -1);
  node_frame_t split(&context, nullptr, a, b, true);
  split.place({100, 0, 300, 100}, false);
  struct row {
    // The share is the pointer's offset over the split's width: (150 - 100) / 200 = 0.25. Both
    // ends of the split, 0 and 1, are pulled in to 0.1 and 0.9.
    float x, expected;
  } table[] = {{150, 0.25f}, {-500, 0.1f}, {5000, 0.9f}, {100, 0.1f}, {300, 0.9f}};
  // The order of the rows matters: the last one leaves the share at 0.9, which the checks on the
  // squeezed split expect to find unchanged.
  for (const row& r : table) {
    EXPECT_EQ(split.drag_separator(r.x, 50), 7u);
    EXPECT_FLOAT_EQ(split.separator, r.expected) << r.x;
  }
  // A split squeezed to no width ignores the steps: no division by zero, no NaN.
  split.place({100, 0, 100, 100}, true);
  for (float x : {100.0f, 150.0f, std::nanf("")}) {
    split.drag_separator(x, 50);
    EXPECT_FLOAT_EQ(split.separator, 0.9f) << x;
  }
}

TEST_F(FrameTree, EmptyMainStaysWhileItIsTheOnlyDocumentFrame) {
  auto main = leaf(context, u"main", 3);
  document_frames = 1;
  EXPECT_FALSE(main->is_hidden());
  document_frames = 2;
  EXPECT_TRUE(main->is_hidden());
  // The exception goes by the exact name: "mainx" is an empty document frame too, yet it hides
  // even when the count is 1.
  auto other = leaf(context, u"mainx", 3);
  document_frames = 1;
  EXPECT_TRUE(other->is_hidden());
}

TEST_F(FrameTree, LeafGeometryByKindAt96And144Dpi) {
  struct row {
    const char* what;
    float scale;
    std::uint32_t type;
    int clients;
    rect_f header, client, strip;
  };
  const row table[] = {
      {"tool frame, one client", 1.0f, 2, 1, {0, 0, 300, 20}, {0, 20, 300, 200}, {}},
      {"tool frame, two clients: strip below",
       1.0f,
       2,
       2,
       {0, 0, 300, 20},
       {0, 20, 300, 178},
       {0, 178, 300, 200}},
      {"document frame: no header, strip above", 1.0f, 3, 1, {}, {0, 22, 300, 200}, {0, 0, 300, 22}},
      {"tool frame at 150 %", 1.5f, 2, 2, {0, 0, 300, 24}, {0, 24, 300, 178}, {0, 178, 300, 200}},
  };
  for (const row& r : table) {
    context.dpi_scale = r.scale;
    // Text height and icon size are passed in pixels, so they grow with the scale: 12 and 16
    // become 18 and 24 at 150 %. The resulting rectangles are in DIPs again.
    context.metrics = compute_metrics(r.scale == 1.0f ? 12.0f : 18.0f, int(16 * r.scale), r.scale);
    auto f = leaf(context, u"f", r.type);
    for (int i = 0; i < r.clients; ++i)
      f->insert_client(make_client(std::u16string{u'c', char16_t(u'0' + i)}), -1);
    f->place({0, 0, 300, 200}, false);
    EXPECT_EQ(f->header_rect, r.header) << r.what;
    EXPECT_EQ(f->client_rect, r.client) << r.what;
    EXPECT_EQ(f->tab_strip_rect, r.strip) << r.what;
    if (!r.header.empty()) {
      // Both buttons are squares as high as the header, set from the right edge inwards: with a
      // header of 20, close spans 280 to 300 and auto-hide 260 to 280.
      EXPECT_EQ(f->close_button_rect, (rect_f{300 - r.header.bottom, 0, 300, r.header.bottom})) << r.what;
      EXPECT_EQ(f->autohide_button_rect,
                (rect_f{300 - 2 * r.header.bottom, 0, 300 - r.header.bottom, r.header.bottom}))
          << r.what;
    }
    // The active client's window sits one pixel inside on the left and top.
    const RECT w = window_rect(f->active()->client_window);
    // The 1.5 is one pixel for the border plus a half for rounding before the cut to whole pixels.
    // At 150 % a client top of 24 gives 36 + 1.5 = 37.5, so 37.
    EXPECT_EQ(w.left, LONG(r.client.left * r.scale + 1.5f)) << r.what;
    EXPECT_EQ(w.top, LONG(r.client.top * r.scale + 1.5f)) << r.what;
#ifndef NDEBUG
    f->self_check();
#endif
  }
}

TEST_F(FrameTree, PlaceWindowRoundsInsideTheBorderAndMovesOnlyOnChange) {
  context.dpi_scale = 1.5f;
  client_t* c = make_client(u"c");
  // Scaled first, then moved in by one pixel on each side: 10 * 1.5 + 1 = 16 on the left, 110 *
  // 1.5 - 1 = 164 on the right.
  EXPECT_EQ(client_t::window_rect_for({10, 20, 110, 220}, 1.5f), (RECT{16, 31, 164, 329}));
  c->place_window({10, 20, 110, 220});
  EXPECT_EQ(window_rect(c->client_window), (RECT{16, 31, 164, 329}));
  // Moves the window behind the client's back. The client compares with the rectangle it placed
  // last, not with the real position, so the next call leaves the window here.
  SetWindowPos(c->client_window, nullptr, 0, 0, 5, 5, SWP_NOZORDER);
  c->place_window({10, 20, 110, 220});  // same rectangle: no move
  EXPECT_EQ(window_rect(c->client_window), (RECT{0, 0, 5, 5}));
}

TEST_F(FrameTree, PlaceWindowOfADestroyedWindowDoesNothing) {
  client_t* c = make_client(u"c");
  DestroyWindow(c->client_window);
  // DeferWindowPos returns null on failure, which would lose the batch for the other windows in
  // it. The handle must therefore survive a client whose window is gone.
  context.positioning_batch = BeginDeferWindowPos(2);
  c->place_window({0, 0, 50, 50});
  EXPECT_NE(context.positioning_batch, nullptr);
  EndDeferWindowPos(context.positioning_batch);
  // EndDeferWindowPos has used up the handle, so it must not stay in the context.
  context.positioning_batch = nullptr;
}

TEST_F(FrameTree, SelectionClampsAndFollowsHiddenTabs) {
  auto f = leaf(context, u"f");
  client_t* a = make_client(u"a");
  client_t* b = make_client(u"b");
  client_t* c = make_client(u"c");
  for (client_t* x : {a, b, c}) f->insert_client(x, -1);
  EXPECT_EQ(f->active_client, 2);
  // A negative index is refused, whereas one past the end is clamped: 7 selects the last tab,
  // index 2.
  EXPECT_FALSE(f->select_client(-1));
  EXPECT_EQ(f->active_client, 2);
  f->select_client(7);
  EXPECT_EQ(f->active(), c);
  f->hide_client(c);  // the active last tab: the new last one
  EXPECT_EQ(f->active(), b);
  f->hide_client(a);  // left of the active one: same client, index one lower
  EXPECT_EQ(f->active(), b);
  EXPECT_EQ(f->active_client, 0);
  f->hide_client(b);
  EXPECT_EQ(f->active_client, -1);
#ifndef NDEBUG
  f->self_check();
#endif
}

TEST_F(FrameTree, InsertAtIndexKeepsBothListsInStepAndNegativeAppends) {
  auto f = leaf(context, u"f");
  client_t* a = make_client(u"a");
  client_t* hidden = make_client(u"h", false);
  client_t* b = make_client(u"b");
  client_t* c = make_client(u"c");
  f->insert_client(a, -1);
  f->insert_client(hidden, -1);
  f->insert_client(b, -5);
  // The index counts visible tabs: 1 means before b. In the full list the new client also lands
  // directly before b, and so after the hidden one, at position 2.
  f->insert_client(c, 1);
  EXPECT_EQ(f->visible_clients, (std::vector<client_t*>{a, c, b}));
  EXPECT_EQ(f->clients, (std::vector<client_t*>{a, hidden, c, b}));
  EXPECT_EQ(f->active(), b);
}

TEST_F(FrameTree, ActivateNextWrapsAndVetoKeepsTheSelection) {
  auto f = leaf(context, u"f");
  for (auto n : {u"a", u"b", u"c"}) f->insert_client(make_client(n), -1);
  f->select_client(0);
  // False steps backwards, so from the first tab it wraps to the last; true then wraps forwards to
  // the first.
  f->activate_next(false);
  EXPECT_EQ(f->active_client, 2);
  f->activate_next(true);
  EXPECT_EQ(f->active_client, 0);
  // Objects only to the call with selected false, which is enough to stop the whole change. It is
  // added after the wrapping checks, which it would otherwise block.
  context.events.tab_selecting.append([](client_base*, bool selected) { return selected ? 0 : 1; });
  EXPECT_FALSE(f->select_client(1));
  EXPECT_EQ(f->active_client, 0);
}

TEST_F(FrameTree, TabLevellingLowersOnlyTheWidestTabsAsFarAsNeeded) {
  // Tool tabs reserve 16 + 3 * 4 = 28 DIPs beside the text.
  context.measure_text = [](client_t& c, float box) -> text_extent {
    // Returns the text's share of the tab, cut to the box offered: a natural tab of 300 has 272 of
    // text.
    const float natural = c.name == u"narrow" ? 100.0f : 300.0f;
    return {std::min(natural - 28.0f, box), 12.0f};
  };
  // The natural widths add up to 700, so 800 leaves them alone. At 450 the narrow tab keeps 100
  // and the wide ones share the rest: (450 - 100) / 2 = 175. At 240 that would give 70, less than
  // the narrow tab, so all three share: 240 / 3 = 80.
  struct row {
    float width;
    std::vector<float> expected;
  } table[] = {
      {800, {300, 300, 100}},
      {450, {175, 175, 100}},
      {650, {275, 275, 100}},
      {240, {80, 80, 80}},  // every tab level: even shares
  };
  for (const row& r : table) {
    auto f = leaf(context, u"f");
    for (auto n : {u"wide1", u"wide2", u"narrow"}) f->insert_client(make_client(n), -1);
    f->frame_rect = {0, 0, r.width, 100};
    f->layout_tabs();
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_NEAR(f->visible_clients[i]->tab_width, r.expected[i], 0.01f) << r.width;
  }
}

TEST_F(FrameTree, LevelledDocumentTabsKeepAHundredDipsAndOverflow) {
  auto f = leaf(context, u"docs", 1);
  std::vector<client_t*> tabs;
  // Six tabs in 400 would get about 67 each; the lower limit of 100 makes them run to 600 instead.
  for (int i = 0; i < 6; ++i) tabs.push_back(make_client(std::u16string(13, char16_t(u'a' + i))));
  for (client_t* c : tabs) f->insert_client(c, -1);
  f->place({0, 0, 400, 300}, true);
  for (client_t* c : tabs) EXPECT_FLOAT_EQ(c->tab_width, 100.0f);
  // Starts from the first tab, so that picking tab 5 is a real change of selection.
  f->select_client(0);
  // Tab 5 ends at 600, past the strip's end less the window-list button (400 - 24): it moves first.
  EXPECT_TRUE(f->select_client(5));
  EXPECT_EQ(f->active_client, 0);
  EXPECT_EQ(f->visible_clients,
            (std::vector<client_t*>{tabs[5], tabs[0], tabs[1], tabs[2], tabs[3], tabs[4]}));
  // Tab 1 is in view: no reordering.
  EXPECT_FALSE(f->select_client(1));
  // The result of select_client tells whether tabs were reordered, not whether the selection
  // worked: it was false above, yet the second tab, tabs[0] since the move, is now active.
  EXPECT_EQ(f->active(), tabs[0]);
}

TEST_F(FrameTree, RemovingAChildOfANestedSplitPutsTheSiblingInItsPlace) {
  auto a = leaf(context, u"a"), b = leaf(context, u"b"), c = leaf(context, u"c");
  auto inner = std::make_shared<node_frame_t>(&context, nullptr, b, c, false);
  auto root = std::make_shared<node_frame_t>(&context, nullptr, a, inner, true);
  // Null means that the inner split had a parent and has put c into its own place there, so the
  // caller has nothing left to attach.
  EXPECT_EQ(inner->remove_child(b.get()), nullptr);
  EXPECT_EQ(root->right, c);
  EXPECT_EQ(c->parent, root.get());
  EXPECT_EQ(b->parent, nullptr);
  // The root has no parent to hand the sibling to, so it returns it detached, and the caller must
  // make it the new top of the tree.
  auto remaining = root->remove_child(a.get());
  EXPECT_EQ(remaining, c);
  EXPECT_EQ(c->parent, nullptr);
}

}  // namespace
