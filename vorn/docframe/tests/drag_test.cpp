/*
 * Drives frame drags with simulated mouse input and checks the guides, the highlight and where the
 * frame ends up. A typical test starts a drag by a press or through start_drag_frame, moves onto a
 * guide and releases there; several end the drag early and then release on the guide, where
 * nothing may dock any more. Guides 0 to 3 belong to the host's edges, and guide 4 lies over the
 * hovered frame. The move, press and release helpers run the message loop until idle, so the
 * checks see a settled state.
 */
#include <gtest/gtest.h>

#include "vorn/docframe/floating_frame.hpp"
#include "vorn/docframe/tests/site_fixture.hpp"

namespace {

using namespace docframe_test;
using tess::headless::button;

struct Drag : site_fixture {
  // The host fills its parent at the screen's origin: host pixels are screen pixels.
  static POINT at(float x, float y) { return POINT{LONG(x), LONG(y)}; }
  void move(POINT p) {
    tess::headless::mouse_move(p);
    tess::headless::run_until_idle();
  }
  void press(POINT p) {
    tess::headless::mouse_move(p);
    tess::headless::mouse_down(button::left, p);
    tess::headless::run_until_idle();
  }
  void release(POINT p) {
    tess::headless::mouse_up(button::left, p);
    tess::headless::run_until_idle();
  }
  // A floating tool frame holding one client of `kind`, with its drag started at `from`.
  std::shared_ptr<child_frame_t> floating(int kind, POINT from) {
    auto f = std::static_pointer_cast<child_frame_t>(host->get_or_create_frame(u"loose", 2, false).first);
    f->add_client(host->create_client(u"w", u"w", u"", make_window(), icon_source::from_hash(1), kind, true),
                  -1);
    press(from);  // before the frame floats: the press must not land on its window
    impl->float_frame(f.get());
    // The left button is still down from press, so the drag is under way on return and a test
    // needs only move and release.
    impl->start_drag_frame(f.get(), 5, 5, true);
    return f;
  }
  POINT centre_of(HWND w) {
    RECT r = rect_of(w);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

TEST_F(Drag, HeaderDraggedToTheLeftEdgeGuideDocksAlongTheWholeLeftEdge) {
  add(u"Devices", 1);
  add(u"Session", 0);
  auto def = frame(u"default");
  press(at(100, 10));
  move(at(110, 20));
  ASSERT_TRUE(def->is_floating());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(IsWindowVisible(impl->guide_window(i))) << i;
  EXPECT_EQ(rect_of(impl->guide_window(0)).left, 13);  // 30.6 - 17
  // The mirror image of the left guide: 800 - 30.6 - 17 = 752.4, cut to a whole pixel.
  EXPECT_EQ(rect_of(impl->guide_window(2)).left, 752);
  move(centre_of(impl->guide_window(0)));
  ASSERT_TRUE(IsWindowVisible(impl->highlight_window()));
  // A fifth of the 800 pixel width, over the full height.
  EXPECT_EQ(rect_of(impl->highlight_window()), (RECT{0, 0, 160, 600}));
  EXPECT_EQ(rect_of(def->window->hwnd).left, 30 - 100);  // pointer minus the grab offset
  release(centre_of(impl->guide_window(0)));
  EXPECT_FALSE(def->is_floating());
  EXPECT_EQ(impl->root()->left.get(), def.get());
  EXPECT_TRUE(impl->root()->horizontal);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(IsWindowVisible(impl->guide_window(i))) << i;
  EXPECT_FALSE(IsWindowVisible(impl->highlight_window()));
  EXPECT_EQ(impl->hover_frame(), nullptr);
}

TEST_F(Drag, TabTornOffAndDroppedOnAFramesCentreMergesAsATab) {
  add(u"a", 1);
  client_t* b = add(u"b", 1);
  add(u"doc", 0);
  auto def = frame(u"default");
  auto main = frame(u"main");
  const rect_f strip = def->tab_strip_rect;
  // Just past the end of the first tab, so on the tab of `b`.
  const float tab_b_x = strip.left + def->visible_clients[0]->tab_width + 5;
  press(at(tab_b_x, strip.top + 5));
  move(at(tab_b_x, strip.top - 40));  // out of the strip: torn off
  ASSERT_NE(b->frame, def.get());
  ASSERT_TRUE(b->frame->is_floating());
  move(at(600, 300));  // over "main": its guide appears
  EXPECT_EQ(impl->hover_frame(), main.get());
  ASSERT_TRUE(IsWindowVisible(impl->guide_window(4)));
  const RECT g = rect_of(impl->guide_window(4));
  EXPECT_EQ(g.right - g.left, 102);
  move(centre_of(impl->guide_window(4)));
  EXPECT_TRUE(IsWindowVisible(impl->highlight_window()));
  release(centre_of(impl->guide_window(4)));
  EXPECT_EQ(b->frame, main.get());
  EXPECT_EQ(main->active(), b);
  EXPECT_EQ(main->visible_clients.size(), 2u);
}

TEST_F(Drag, EachThirdOfTheFrameGuideDocksOnItsSideAndCornersLeaveTheFrameFloating) {
  struct row {
    int dx, dy;  // thirds from the guide's centre
    int side;    // -1: stays floating
  } table[] = {{-1, 0, 0}, {0, -1, 1}, {1, 0, 2}, {0, 1, 3}, {-1, -1, -1}, {1, 1, -1}};
  for (const row& r : table) {
    // A fresh host for each row, since docking changes the tree that the next row would start
    // from.
    make_host(96);
    add(u"doc", 0);
    auto main = frame(u"main");
    auto f = floating(1, at(600, 300));
    move(at(600, 310));
    ASSERT_EQ(impl->hover_frame(), main.get());
    const POINT c = centre_of(impl->guide_window(4));
    // A third of the 102 pixel guide is 34, so one step leads from its centre to the middle of a
    // neighbouring third, and a step both ways reaches a corner.
    const POINT p{c.x + r.dx * 34, c.y + r.dy * 34};
    move(p);
    EXPECT_EQ(IsWindowVisible(impl->highlight_window()) != FALSE, r.side >= 0) << r.dx << r.dy;
    if (r.side == 2) {  // the right fifth of the frame
      const rect_f m = main->frame_rect;
      EXPECT_EQ(rect_of(impl->highlight_window()), (RECT{LONG(m.right - 0.2f * m.width()), 0, 800, 600}));
    }
    release(p);
    if (r.side < 0) {
      EXPECT_TRUE(f->is_floating());
      continue;
    }
    ASSERT_FALSE(f->is_floating()) << r.side;
    node_frame_t* split = main->parent;
    ASSERT_EQ(f->parent, split);
    // Docking left or right splits horizontally, above or below vertically. The docked frame
    // becomes the first child for sides 0 and 1, and comes after `main` for 2 and 3.
    EXPECT_EQ(split->horizontal, r.side == 0 || r.side == 2);
    EXPECT_EQ(split->left.get(), r.side <= 1 ? static_cast<frame_t*>(f.get()) : main.get());
  }
}

TEST_F(Drag, DocumentsNeverShowEdgeGuidesAndAnEdgeNeverDocksThem) {
  auto f = floating(0, at(600, 300));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(IsWindowVisible(impl->guide_window(i))) << i;
  // The left edge guide sits here when a tool is dragged, and a release would dock it.
  move(at(31, 300));
  EXPECT_FALSE(IsWindowVisible(impl->highlight_window()));
  release(at(31, 300));
  EXPECT_TRUE(f->is_floating());
}

TEST_F(Drag, ToolsMergeOnlyIntoFramesThatTakeTools) {
  add(u"doc", 0);
  auto main = frame(u"main");
  main->frame_type = frame_type_document;  // a document-only "main"
  auto f = floating(1, at(600, 300));
  move(at(600, 310));
  // A frame that cannot hold the dragged kinds gets no guide, so no merge either.
  EXPECT_EQ(impl->hover_frame(), nullptr);
  const float y = main->tab_strip_rect.top + 3;
  move(at(600, y));
  EXPECT_FALSE(IsWindowVisible(impl->highlight_window()));
  release(at(600, y));
  EXPECT_TRUE(f->is_floating());
  EXPECT_EQ(main->visible_clients.size(), 1u);
}

TEST_F(Drag, FloatingCaptionPressStartsADragOnlyPastTheThreshold) {
  tess::headless::set_drag_threshold(4);
  auto f = std::static_pointer_cast<child_frame_t>(host->get_or_create_frame(u"loose", 2, false).first);
  f->add_client(host->create_client(u"w", u"w", u"", make_window(), icon_source::from_hash(1), 1, true), -1);
  impl->float_frame(f.get());
  const RECT before = rect_of(f->window->hwnd);
  const POINT caption{before.left + 20, before.top + 3};
  // The short step has to come first and leave the window in place, because the caption point is
  // computed only once.
  for (int step : {2, 30}) {
    move(caption);
    // Hands the window a caption hit directly; the button state for the following move is set
    // after it.
    SendMessageW(f->window->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(caption.x, caption.y));
    tess::headless::mouse_down(button::left, caption);
    const POINT to{caption.x + step, caption.y};
    move(to);
    EXPECT_EQ(IsWindowVisible(impl->guide_window(0)) != FALSE, step > 4) << step;
    if (step < 4) {
      release(to);
      EXPECT_TRUE(f->is_floating());
      EXPECT_EQ(rect_of(f->window->hwnd), before);
    } else {
      // Ended by hand before the button goes up, so that the release drops nothing.
      impl->end_frame_drag();
      tess::headless::mouse_up(button::left, to);
    }
  }
  // Put back for later tests. The checks above are EXPECTs, so a failed one does not return before
  // this line.
  tess::headless::set_drag_threshold(0);
}

TEST_F(Drag, CaptureTakenByAnotherWindowEndsTheDragDroppingNothing) {
  auto f = floating(1, at(600, 300));
  move(at(31, 300));
  ASSERT_TRUE(IsWindowVisible(impl->highlight_window()));
  HWND other = make_window();
  // Windows tells the previous owner with WM_CAPTURECHANGED that it lost the capture, while the
  // button is still down.
  SetCapture(other);
  tess::headless::run_until_idle();
  ReleaseCapture();
  EXPECT_FALSE(IsWindowVisible(impl->highlight_window()));
  EXPECT_FALSE(IsWindowVisible(impl->guide_window(0)));
  // Still over the guide, where a running drag would dock the frame.
  release(at(31, 300));
  EXPECT_TRUE(f->is_floating());
}

TEST_F(Drag, DraggedFrameDestroyedMidDragEndsTheDragWithoutDropping) {
  auto f = floating(1, at(600, 300));
  move(at(31, 300));
  std::weak_ptr<child_frame_t> weak = f;
  client_t* c = f->clients.front();
  // The test's own reference has to go, so that it does not keep the frame alive when its only
  // client is destroyed.
  f.reset();
  impl->destroy_client(c);
  EXPECT_FALSE(IsWindowVisible(impl->guide_window(0)));
  EXPECT_NO_THROW(release(at(31, 300)));
  // The root's first child is still the default frame, so nothing was docked on the left edge.
  EXPECT_EQ(impl->root()->left.get(), frame(u"default").get());
}

TEST_F(Drag, ANewDragEndsTheArmedOneAsLost) {
  auto f = floating(1, at(600, 300));
  move(at(31, 300));
  // The first drag is over a guide at this point, so ending it with a drop would dock the frame.
  impl->start_drag_frame(f.get(), 5, 5, false);
  EXPECT_FALSE(IsWindowVisible(impl->guide_window(0)));
  EXPECT_FALSE(IsWindowVisible(impl->highlight_window()));
  release(at(31, 300));
  EXPECT_TRUE(f->is_floating());
}

}  // namespace

namespace {

using namespace docframe_test;
using tess::headless::button;

struct DragAndLayout : site_fixture {};

TEST_F(DragAndLayout, LoadingALayoutEndsARunningDragFirst) {
  add(u"doc", 0);
  // Saved before the loose frame exists, so the layout loaded later does not contain the dragged
  // frame.
  auto saved = host->save_layout();
  auto f = std::static_pointer_cast<child_frame_t>(host->get_or_create_frame(u"loose", 2, false).first);
  f->add_client(host->create_client(u"w", u"w", u"", make_window(), icon_source::from_hash(1), 1, true), -1);
  impl->float_frame(f.get());
  impl->start_drag_frame(f.get(), 5, 5, true);
  ASSERT_TRUE(IsWindowVisible(impl->guide_window(0)));
  ASSERT_EQ(host->load_layout(saved.get()), S_OK);
  EXPECT_FALSE(IsWindowVisible(impl->guide_window(0)));
  EXPECT_EQ(GetCapture(), nullptr);
  tess::headless::mouse_up(button::left, POINT{31, 300});
  EXPECT_NO_THROW(tess::headless::run_until_idle());
}

}  // namespace
