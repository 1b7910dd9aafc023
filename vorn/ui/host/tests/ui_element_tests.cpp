/*
 * Checks how a tree of elements routes pointer events, finds the element under a point, tracks
 * hover, keeps tip text and paints. The handlers append their names to a shared log, so comparing
 * the log checks both which handlers ran and in what order. Every test gets a new fixture with an
 * empty 100 by 100 root. The paint test draws into a cairo image and reads single pixels back.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/surface_target.hpp"
#include "vorn/ui/host/ui_element.hpp"

namespace {

using namespace vorn::details;

// The pool is declared before the root because members are destroyed in reverse order, and the
// root must be gone before the memory resource it was given.
struct UiElement : ::testing::Test {
  std::pmr::unsynchronized_pool_resource pool;
  ui_element root{&pool, {0, 0, 100, 100}};
  std::vector<std::string> log;

  // Makes a handler that logs its name and then ORs the given bits into the event. With the
  // defaults it only logs, so it neither stops the route nor changes the result. The name is
  // captured by value because the handler outlives this call.
  element_handler note(std::string what, std::uint8_t propagation = 0, event_result bits = {}) {
    return [this, what, propagation, bits](event_t& e) {
      log.push_back(what);
      e.propagation |= propagation;
      e.result |= bits;
    };
  }
};

TEST_F(UiElement, DispatchRunsPreviewDownAndHandlersUpFromTheDeepestTarget) {
  ui_element* a = root.add_child({0, 0, 50, 50});
  ui_element* a1 = a->add_child({10, 10, 20, 20});
  root.on_preview(event_id::left_down, note("root preview"));
  a->on_preview(event_id::left_down, note("a preview"));
  root.on(event_id::left_down, note("root"));
  a->on(event_id::left_down, note("a"));
  a1->on(event_id::left_down, note("a1", 0, event_result_t::redraw));
  // The point lies in a (0 to 50) and in a1 (10 to 20), so a1 is the deepest target.
  pointer_event_t e(15, 15);
  root.dispatch(event_id::left_down, e);
  EXPECT_EQ(log, (std::vector<std::string>{"root preview", "a preview", "a1", "a", "root"}));
  EXPECT_EQ(e.target, a1);
  // The comparison is exact: once handlers have run, the not-handled bit must be gone and only the
  // bit set by a1 remains.
  EXPECT_EQ(e.result, event_result(event_result_t::redraw));
  EXPECT_TRUE(root.self_check());
}

// A stop in the preview phase ends the dispatch before a target is set, yet the event still counts
// as handled because a preview handler ran. A stop in the child's handler keeps the target and
// only spares the ancestors.
TEST_F(UiElement, PropagationBitsAndUnhandledResults) {
  struct row {
    const char* name;
    bool preview_stops, child_stops;
    std::vector<std::string> expected;
    bool has_target;
  };
  const std::vector<row> table = {
      {"plain", false, false, {"pre", "child", "root"}, true},
      {"child stops after itself", false, true, {"pre", "child"}, true},
      {"preview stops: no target, no handlers", true, false, {"pre"}, false},
  };
  for (const row& r : table) {
    // Each row builds its own tree, since handlers add up on an element and those of the previous
    // row would run again.
    std::pmr::unsynchronized_pool_resource p;
    ui_element top(&p, {0, 0, 10, 10});
    ui_element* child = top.add_child({0, 0, 10, 10});
    log.clear();
    top.on_preview(event_id::left_up, note("pre", r.preview_stops ? propagation_stop_after_this : 0));
    child->on(event_id::left_up, note("child", r.child_stops ? propagation_stop_after_this : 0));
    top.on(event_id::left_up, note("root"));
    pointer_event_t e(1, 1);
    top.dispatch(event_id::left_up, e);
    EXPECT_EQ(log, r.expected) << r.name;
    EXPECT_EQ(e.target != nullptr, r.has_target) << r.name;
    EXPECT_FALSE(e.result.has(event_result_t::not_handled)) << r.name;
  }
  // No handler anywhere on the route: the result keeps 0x10.
  pointer_event_t e(1, 1);
  root.add_child({0, 0, 10, 10});
  root.dispatch(event_id::middle_up, e);
  EXPECT_TRUE(e.result.has(event_result_t::not_handled));
}

// Left and top edges belong to an element, right and bottom edges do not. Where siblings overlap,
// the one added first wins: (25, 25) lies in both and goes to first, while (30, 30) is already
// outside first and goes to second. The element from x 50 to 50 has no width, so (50, 55) falls
// through to the root, and (100, 100) is outside the root itself.
TEST_F(UiElement, EdgesAndOverlappingSiblings) {
  ui_element* first = root.add_child({10, 10, 30, 30});
  ui_element* second = root.add_child({20, 20, 40, 40});
  ui_element* empty = root.add_child({50, 50, 50, 60});
  struct row {
    float x, y;
    ui_element* target;
  };
  const std::vector<row> table = {{10, 10, first},    {29.9f, 29.9f, first}, {25, 25, first},
                                  {30, 30, second},   {40, 30, &root},       {50, 55, &root},
                                  {100, 100, nullptr}};
  for (const row& r : table) {
    pointer_event_t e(r.x, r.y);
    root.dispatch(event_id::pointer_move, e);
    EXPECT_EQ(e.target, r.target) << r.x << "," << r.y;
  }
  (void)empty;
  EXPECT_NE(first->id(), second->id());
  // The twin has no parent but the same rectangle as first, and gets the same id. An element can
  // therefore be recognised again after its tree has been rebuilt.
  ui_element twin(&pool, {10, 10, 30, 30});
  EXPECT_EQ(twin.id(), first->id());
}

TEST_F(UiElement, LeaveAndEnterWalksBetweenSiblings) {
  ui_element* p = root.add_child({0, 0, 100, 50});
  ui_element* a = p->add_child({0, 0, 50, 50});
  ui_element* b = p->add_child({50, 0, 100, 50});
  for (auto [e, name] : {std::pair{&root, "root"}, {p, "p"}, {a, "a"}, {b, "b"}}) {
    e->on(event_id::pointer_enter, note(std::string("enter ") + name));
    e->on(event_id::pointer_leave, note(std::string("leave ") + name));
  }
  pointer_event_t enter_a(1, 1);
  // Entering a first makes a, p and root hot, so the leave walk below has something to undo; the
  // log is cleared because only the change from a to b is checked.
  a->dispatch_pointer_enter(enter_a);
  log.clear();
  pointer_event_t leave(1, 1);
  a->dispatch_pointer_leave(leave);
  pointer_event_t enter_b(60, 1);
  b->dispatch_pointer_enter(enter_b);
  // Both walks go all the way to the root. The shared ancestors p and root therefore get a leave
  // and then an enter, although the pointer never left them.
  EXPECT_EQ(log, (std::vector<std::string>{"leave a", "leave p", "leave root", "enter b", "enter p",
                                           "enter root"}));
  EXPECT_TRUE(b->hot() && p->hot() && root.hot() && !a->hot());

  // A handler that stops the walk keeps its ancestors untouched.
  log.clear();
  // This is the second leave handler on b. Both run, and the stop then keeps the walk from
  // reaching p, which stays hot.
  b->on(event_id::pointer_leave, note("stop", propagation_stop_after_this));
  pointer_event_t leave_b(60, 1);
  b->dispatch_pointer_leave(leave_b);
  EXPECT_EQ(log, (std::vector<std::string>{"leave b", "stop"}));
  EXPECT_TRUE(p->hot());
}

// A second call replaces the text but adds its hover handlers to those of the first, so two calls
// leave two handlers for enter and two for leave.
TEST_F(UiElement, SetTextAddsTwoHoverHandlersPerCall) {
  ui_element* e = root.add_child({0, 0, 10, 10});
  e->set_text(event_result_t::redraw, true, u"tip")
      .set_text(event_result_t::redraw, true, u"longer tip text");
  EXPECT_EQ(e->handler_count(event_id::pointer_enter), 2u);
  EXPECT_EQ(e->handler_count(event_id::pointer_leave), 2u);
  EXPECT_EQ(std::u16string(e->text().begin(), e->text().end()), u"longer tip text");
  pointer_event_t enter(1, 1);
  e->dispatch_pointer_enter(enter);
  EXPECT_EQ(enter.result, event_result(event_result_t::redraw));
  EXPECT_FALSE(root.hot());  // stopped at the element
  root.clear();
  EXPECT_TRUE(root.text().empty());
}

TEST_F(UiElement, PaintClipsToAnElementsClipAndVisitsPreviewChildrenThenHandlers) {
  ui_element* clipped = root.add_child({0, 0, 10, 10});
  // The clip is smaller than the element, so the painter fills its whole 10 by 10 rectangle but
  // only the 5 by 5 corner may show.
  clipped->clip = {0, 0, 5, 5};
  ui_element* open = root.add_child({10, 0, 20, 10});
  auto fill = [](paint_event_t& e) {
    e.brush->SetColor({1, 0, 0, 1});
    e.target->FillRectangle(e.rect, e.brush);
  };
  clipped->on_paint(fill);
  open->on_paint(fill);
  // The true flag puts this painter before the children; the one registered without it runs after
  // them.
  root.on_paint([this](paint_event_t&) { log.push_back("root before"); }, true);
  root.on_paint([this](paint_event_t&) { log.push_back("root after"); });
  clipped->on_paint([this](paint_event_t&) { log.push_back("child"); });
  // At 96 DPI one DIP is one pixel, so element coordinates can be used directly as pixel
  // positions.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 10);
  tess::com_ptr<ID2D1RenderTarget> target;
  ASSERT_EQ(tess::gfx::create_surface_render_target(s, 96, target.put()), S_OK);
  tess::com_ptr<ID2D1SolidColorBrush> brush;
  target->CreateSolidColorBrush({0, 0, 0, 1}, nullptr, brush.put());
  target->BeginDraw();
  paint_event_t e(target.get(), nullptr, brush.get());
  root.paint(e);
  EXPECT_EQ(target->EndDraw(), S_OK);
  // Cairo needs the flush before the pixels are read directly from memory.
  cairo_surface_flush(s);
  const auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s));
  // The stride is in bytes and is divided by 4 to index whole 32-bit pixels: row 7, column 15 is
  // px[7 * stride + 15].
  const int stride = cairo_image_surface_get_stride(s) / 4;
  EXPECT_EQ(px[2 * stride + 2], 0xFFFF0000u);   // inside the clip
  EXPECT_EQ(px[7 * stride + 7], 0u);            // outside it
  EXPECT_EQ(px[7 * stride + 15], 0xFFFF0000u);  // no clip: the whole element
  EXPECT_EQ(log, (std::vector<std::string>{"root before", "child", "root after"}));
  cairo_surface_destroy(s);
}

}  // namespace
