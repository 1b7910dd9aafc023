/*
 * Runs a small two-button control in a headless window system and checks its clicks, drags,
 * tooltips, pressed elements and repaints; further tests cover the DPI scale and the animation
 * wrappers. Input and invalidation take effect when run_until_idle processes the messages, so the
 * tests call it before they look at the log or the state. Time comes from a driven clock that the
 * tests advance themselves, which makes the animation tests independent of real time.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gfx/surface_target.hpp"
#include "platform/window/headless.hpp"
#include "vorn/ui/host/animation.hpp"
#include "vorn/ui/host/ui_window_base.hpp"

namespace {

using namespace vorn::details;

// Keeps the tools and width of the latest call and counts the calls, so a test can tell a skipped
// rebuild from one that passed the same tools again.
struct recording_tooltips final : tooltip_control {
  void replace_tools(HWND, const std::vector<tooltip_entry>& entries, int max_width) override {
    ++rebuilds;
    tools = entries;
    width = max_width;
  }
  int rebuilds = 0;
  int width = 0;
  std::vector<tooltip_entry> tools;
};

// A control with two buttons side by side; the left one starts a drag.
class test_control : public ui_window_base<test_control> {
 public:
  // The class name, size and message table are set before create, so they are in place when the
  // window is made and its first messages arrive.
  explicit test_control(HWND parent) {
    class_parameters.class_name = u"tess.test.host";
    window_parameters.width = 200;
    window_parameters.height = 100;
    add_message_table([this] {
      auto table = mouse_table();
      table.push_back(
          {WM_PAINT, [this](vorn::windows::impl::message_record&) {
             paint_elements(factory.d2d_factory.get(), factory.dwrite_factory.get(), {1, 1, 1, 1});
             // Counted only after paint_elements returns, so a frame whose painter throws is not
             // included.
             ++paints;
             return true;
           }});
      return table;
    }());
    create(parent);
    build();
  }
  // Destroys the window while the members used by its handlers still exist. The handle is null if
  // the window was destroyed earlier, and then nothing is left to do.
  ~test_control() {
    if (hwnd) DestroyWindow(hwnd);
  }

  // Builds the element tree from nothing; tests call it again to imitate a new layout.
  // forget_elements comes first because the base keeps pointers to pressed elements, which would
  // dangle once reset_root replaces the tree. The rectangles are the same each time, so the new
  // elements can be matched with the old ones.
  void build() {
    forget_elements();
    reset_root({0, 0, 200, 100});
    left = root()->add_child({0, 0, 100, 100});
    right = root()->add_child({100, 0, 200, 100});
    left->set_text(event_result_t::redraw, true, tip);
    left->on_pointer(event_id::left_down, [this](pointer_event_t&) {
      log.push_back("down");
      if (!drag_on_press) return;
      // Setting the record during the press is what turns it into a possible drag: the window then
      // captures the mouse. Without a record the press stays a plain click.
      drag = std::make_shared<click_info_base>();
      drag->on_drag_start = [this](const vorn::d2d::point<float>&) {
        log.push_back("drag start");
        return event_result(event_result_t::redraw);
      };
      drag->on_drag = [this](const vorn::d2d::point<float>& p) {
        log.push_back("drag " + std::to_string(int(p.x)));
        return event_result{};
      };
      drag->on_drop = [this](const vorn::d2d::point<float>&, bool released) {
        log.push_back(released ? "drop" : "lost");
        return event_result(event_result_t::redraw);
      };
    });
    left->on_pointer(event_id::left_up, [this](pointer_event_t&) { log.push_back("up"); });
    left->on_pointer(event_id::left_click, [this](pointer_event_t&) { log.push_back("click"); });
    right->on_pointer(event_id::pointer_move,
                      [this](pointer_event_t& e) { log.push_back("move " + std::to_string(int(e.x))); });
    root()->on_paint([this](paint_event_t& e) {
      e.brush->SetColor({0, 0, 1, 1});
      e.target->FillRectangle(left->bounds(), e.brush);
    });
  }
  void apply(event_result r) { results.push_back(r.bits()); }
  // The simulated mouse takes screen positions, while the tests think in client pixels of the
  // control.
  POINT screen(int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return p;
  }

  vorn::d2d::factory_holder<0, 1, 2> factory;
  ui_element* left = nullptr;
  ui_element* right = nullptr;
  // Read only by build, so a new value shows after the next build.
  std::u16string tip = u"left";
  // Read at each press, so a test can set it after the control has been made.
  bool drag_on_press = false;
  std::vector<std::string> log;
  std::vector<std::uint32_t> results;
  int paints = 0;
};

struct UiWindowBase : ::testing::Test {
  // Declared first, so the clock is there before the windows are made and outlives the control.
  tess::headless::driven_clock clock;
  HWND parent = nullptr;
  std::unique_ptr<test_control> control;

  void SetUp() override {
    tess::headless::reset();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.test.host.parent";
    RegisterClassExW(&wc);
    parent = CreateWindowExW(0, u"tess.test.host.parent", u"", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200,
                             nullptr, nullptr, nullptr, nullptr);
    control = std::make_unique<test_control>(parent);
    // Lets the messages caused by creation run out, so that a test starts with a settled window.
    tess::headless::run_until_idle();
  }
  void TearDown() override {
    // The control goes before its parent, so its own destructor destroys its window.
    control.reset();
    DestroyWindow(parent);
  }
};

TEST_F(UiWindowBase, ClickWithoutDragRecordSendsUpAndClickWithoutCapture) {
  tess::headless::mouse_down(tess::headless::button::left, control->screen(10, 10));
  tess::headless::run_until_idle();
  EXPECT_EQ(GetCapture(), nullptr);
  // The release is two pixels from the press but still on the left element, so it counts as a
  // click. The up event comes before the click.
  tess::headless::mouse_up(tess::headless::button::left, control->screen(12, 10));
  tess::headless::run_until_idle();
  EXPECT_EQ(control->log, (std::vector<std::string>{"down", "up", "click"}));
}

// The drag begins when the distance reaches the threshold, not one pixel earlier. With a threshold
// of 4, a press at 10 and a move to 13 log nothing, and a move to 14 logs the start and the first
// drag step together. The exact log also shows that a finished drag sends neither up nor click.
TEST_F(UiWindowBase, DragStartsAtTheThresholdAndDropsOnRelease) {
  control->drag_on_press = true;
  const int threshold = GetSystemMetrics(SM_CXDRAG);
  tess::headless::mouse_down(tess::headless::button::left, control->screen(10, 10));
  tess::headless::run_until_idle();
  EXPECT_EQ(GetCapture(), control->hwnd);
  tess::headless::mouse_move(control->screen(10 + threshold - 1, 10));
  tess::headless::run_until_idle();
  EXPECT_EQ(control->log, (std::vector<std::string>{"down"}));
  tess::headless::mouse_move(control->screen(10 + threshold, 10));
  tess::headless::mouse_move(
      control->screen(150, 10));  // over the right element: no move events while dragging
  tess::headless::run_until_idle();
  tess::headless::mouse_up(tess::headless::button::left, control->screen(150, 10));
  tess::headless::run_until_idle();
  EXPECT_EQ(control->log,
            (std::vector<std::string>{"down", "drag start", "drag " + std::to_string(10 + threshold),
                                      "drag 150", "drop"}));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(control->drag, nullptr);
}

TEST_F(UiWindowBase, LosingTheCaptureWhileDraggingDropsWithFalse) {
  control->drag_on_press = true;
  tess::headless::mouse_down(tess::headless::button::left, control->screen(10, 10));
  // This is 50 pixels from the press, far enough to start the drag, so the lost capture below
  // interrupts a running one.
  tess::headless::mouse_move(control->screen(60, 10));
  tess::headless::run_until_idle();
  ReleaseCapture();
  tess::headless::run_until_idle();
  EXPECT_EQ(control->log.back(), "lost");
  EXPECT_EQ(control->drag, nullptr);
}

TEST_F(UiWindowBase, MousePositionComesFromTheMessageNotTheCursor) {
  const POINT where = control->screen(150, 20);
  // The message says 150, over the right element, while the cursor is then put at client x 10,
  // over the left one. A window that asked for the cursor position would never log the move on the
  // right.
  PostMessageW(control->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(150, 20));
  SetCursorPos(where.x - 140, where.y);  // the cursor is elsewhere by the time the message is read
  tess::headless::run_until_idle();
  ASSERT_FALSE(control->log.empty());
  EXPECT_EQ(control->log.back(), "move 150");
}

TEST_F(UiWindowBase, TooltipsAreRebuiltOnlyWhenTheirSetChanges) {
  auto fake = std::make_unique<recording_tooltips>();
  recording_tooltips* tips = fake.get();
  // The control takes over the object; the raw pointer kept above is only for reading its records.
  control->tooltips.set_control(std::move(fake));
  control->update_tooltip();
  EXPECT_EQ(tips->rebuilds, 1);
  // Only the left element has a tip, so there is one tool and its rectangle ends at 100.
  ASSERT_EQ(tips->tools.size(), 1u);
  EXPECT_EQ(tips->tools[0].rect.right, 100);
  EXPECT_EQ(tips->width, -1);
  // The rebuilt tree has new elements with the same rectangle and text. No rebuild follows, so the
  // tools are compared by content and not by element.
  control->build();
  control->update_tooltip();
  EXPECT_EQ(tips->rebuilds, 1);
  control->tip = u"two\nlines";
  control->build();
  control->update_tooltip();
  EXPECT_EQ(tips->rebuilds, 2);
  // A tip with a line break asks for a maximum width of 300, where the one-line tip gave -1.
  EXPECT_EQ(tips->width, 300);
}

TEST_F(UiWindowBase, TheObjectIsUnboundAfterItsWindowIsDestroyed) {
  // A copy of the handle is needed because the control clears its own when the window is
  // destroyed. That clearing also keeps its destructor from destroying the window a second time.
  HWND w = control->hwnd;
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(control.get()));
  DestroyWindow(w);
  EXPECT_EQ(control->hwnd, nullptr);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(UiWindowBase, RestoreSkipsAnElementThatNoLongerHandlesTheButton) {
  tess::headless::mouse_down(tess::headless::button::right, control->screen(150, 10));
  tess::headless::run_until_idle();
  control->build();  // the right element has no right-button handlers
  control->restore_pressed_elements();
  EXPECT_EQ(control->pressed(2), nullptr);
  // The release now finds no pressed element for the button, and handling it must still work.
  tess::headless::mouse_up(tess::headless::button::right, control->screen(150, 10));
  tess::headless::run_until_idle();
}

// A rebuild between press and release must not lose the click. build drops the pressed pointer,
// and restore_pressed_elements then finds the new left element, which has the same place and id as
// the old one. The release therefore still ends in a click.
TEST_F(UiWindowBase, RestoreFindsThePressedElementByPlaceAndId) {
  tess::headless::mouse_down(tess::headless::button::left, control->screen(10, 10));
  tess::headless::run_until_idle();
  ui_element* before = control->pressed(0);
  ASSERT_NE(before, nullptr);
  control->build();
  EXPECT_EQ(control->pressed(0), nullptr);
  control->restore_pressed_elements();
  EXPECT_EQ(control->pressed(0), control->left);
  tess::headless::mouse_up(tess::headless::button::left, control->screen(10, 10));
  tess::headless::run_until_idle();
  EXPECT_EQ(control->log.back(), "click");
}

TEST_F(UiWindowBase, LostRenderTargetIsDroppedAndMadeAgainAtTheNextPaint) {
  InvalidateRect(control->hwnd, nullptr, FALSE);
  tess::headless::run_until_idle();
  ASSERT_TRUE(control->render_target);
  // Any device resource will do here; the brush is at hand, and the test only asks whether the
  // slot is emptied.
  control->extra_resource = tess::com_ptr<IUnknown>(control->brush.get());
  tess::gfx::simulate_device_loss();
  InvalidateRect(control->hwnd, nullptr, FALSE);
  // InvalidateRect only marks the window, so the count read here does not yet include the coming
  // frames.
  const int paints = control->paints;
  tess::headless::run_until_idle();
  EXPECT_GE(control->paints, paints + 2);  // the lost frame, then the repaint it asked for
  ASSERT_TRUE(control->render_target);
  EXPECT_FALSE(control->extra_resource);  // dropped with the lost target
  cairo_surface_t* s = tess::headless::snapshot(control->hwnd);
  ASSERT_NE(s, nullptr);
  cairo_surface_flush(s);
  const auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s));
  // Index 10 is the eleventh pixel of the top row, inside the left element; the mask leaves out
  // the alpha byte.
  EXPECT_EQ(px[10] & 0xFFFFFF, 0x0000FFu);  // the left element painted blue
  cairo_surface_destroy(s);
}

// The reporter is a plain function pointer and cannot capture anything, so the messages go into a
// variable outside the test.
std::vector<std::string> reported;
void record_report(const char* what) { reported.emplace_back(what); }

TEST_F(UiWindowBase, APainterThatThrowsIsReportedAfterTheFrameIsClosed) {
  control->root()->on_paint([](paint_event_t&) { throw std::runtime_error("painter failed"); });
  reported.clear();
  tess::set_window_exception_reporter(&record_report);
  InvalidateRect(control->hwnd, nullptr, FALSE);
  tess::headless::run_until_idle();
  // Removed before the first ASSERT, which leaves the test at once on failure and would otherwise
  // keep the reporter set for later tests.
  tess::set_window_exception_reporter(nullptr);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("painter failed"), std::string::npos);
  RECT update{};
  // If the update region were still there, WM_PAINT would come again and the painter would throw
  // again.
  EXPECT_FALSE(GetUpdateRect(control->hwnd, &update, FALSE));  // the paint was ended, not repeated
}

TEST(D2DSupport, ScaleStartsAtOneAndTextModeFollowsIt) {
  vorn::d2d::d2dsupport_base support;
  EXPECT_EQ(support.scale_x, 1.0f);
  EXPECT_EQ(support.scale_y, 1.0f);
  EXPECT_EQ(vorn::d2d::rendering_mode_for_scale(1.0f), DWRITE_RENDERING_MODE_NATURAL);
  EXPECT_EQ(vorn::d2d::rendering_mode_for_scale(1.49f), DWRITE_RENDERING_MODE_NATURAL);
  EXPECT_EQ(vorn::d2d::rendering_mode_for_scale(1.5f), DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC);
  // No window: the factory's desktop DPI, never a zero scale.
  vorn::d2d::factory_holder<0, 1, 2> factories;
  // A null window has a DPI of 0, which sends get_dpi_scale to the factory's desktop value.
  support.get_dpi_scale(nullptr, factories.d2d_factory.get());
  EXPECT_GT(support.scale_x, 0.0f);
  // Without a factory nothing is created, and as no target was made before, the result is null.
  EXPECT_EQ(support.create_render_target(nullptr, nullptr, nullptr).get(), nullptr);
  // Without a published factory, the shared one.
  EXPECT_EQ(vorn::d2d::get_dwrite_factory(true).get(), vorn::d2d::get_dwrite_factory(false).get());
}

// Fades a variable from 1 to 0 in 0.1 seconds while the clock advances 20 times by 10 ms. The 200
// ms are twice the length of the fade, so the loop also runs on after the end, and idle must still
// be counted only once.
TEST(Animations, ManagerRunsIdleCallbacksOnceWhenTheLastStoryboardFinishes) {
  tess::headless::driven_clock clock;
  vorn::animation::impl::manager m;
  int idle = 0, updates = 0;
  std::vector<int> statuses;
  m.idle_callbacks.push_back([&](auto&) { ++idle; });
  m.update_callbacks.push_back([&](auto&, bool) { ++updates; });
  vorn::animation::impl::variable v{&m, {}};
  ASSERT_EQ(m.animation_manager->CreateAnimationVariable(1.0, v.value.put()), S_OK);
  tess::com_ptr<IUIAnimationStoryboard> sb;
  m.animation_manager->CreateStoryboard(sb.put());
  auto wrapper = std::make_unique<vorn::animation::impl::storyboard_t>(sb.get(), m.transition_library.get());
  tess::com_ptr<IUIAnimationTransition> fade;
  m.transition_library->CreateAccelerateDecelerateTransition(0.1, 0.0, 0.5, 0.5, fade.put());
  sb->AddTransition(v.value.get(), fade.get());
  wrapper->status_callbacks.push_back(
      [&](auto&, UI_ANIMATION_STORYBOARD_STATUS s, auto) { statuses.push_back(s); });
  // Attached before Schedule, so the handler sees the storyboard's status changes from the start.
  wrapper->attach();
  sb->Schedule(m.now(), nullptr);
  for (int i = 0; i < 20; ++i) {
    clock.advance(10);
    tess::headless::run_until_idle();
  }
  EXPECT_EQ(v.get(), 0.0);
  EXPECT_EQ(statuses.back(), UI_ANIMATION_STORYBOARD_FINISHED);
  EXPECT_EQ(idle, 1);
  EXPECT_GT(updates, 3);
  EXPECT_FALSE(m.busy);
}

// The storyboard is still held by sb and has 0.9 of its 1 second left when the wrapper goes out of
// scope. The callbacks lived in the wrapper, so a handler left on the storyboard would call into a
// destroyed object.
TEST(Animations, DestroyingAStoryboardWrapperWhileItPlaysDetachesItsHandler) {
  tess::headless::driven_clock clock;
  vorn::animation::impl::manager m;
  tess::com_ptr<IUIAnimationVariable> v;
  m.animation_manager->CreateAnimationVariable(0.0, v.put());
  tess::com_ptr<IUIAnimationStoryboard> sb;
  m.animation_manager->CreateStoryboard(sb.put());
  tess::com_ptr<IUIAnimationTransition> t;
  m.transition_library->CreateAccelerateDecelerateTransition(1.0, 1.0, 0.5, 0.5, t.put());
  sb->AddTransition(v.get(), t.get());
  int calls = 0;
  {
    vorn::animation::impl::storyboard_t wrapper(sb.get(), m.transition_library.get());
    wrapper.update_callbacks.push_back([&](auto&) { ++calls; });
    wrapper.attach();
    sb->Schedule(m.now(), nullptr);
    clock.advance(100);
    tess::headless::run_until_idle();
  }
  // Taken after the wrapper is gone; from here on the count must not change although the animation
  // goes on.
  const int seen = calls;
  clock.advance(100);
  tess::headless::run_until_idle();
  EXPECT_EQ(calls, seen);
  sb->Abandon();
}

// References to the storyboard and the platform manager are kept, so both live on after the
// wrapper is destroyed in mid-animation. Neither the timer nor a direct update may then reach its
// callbacks.
TEST(Animations, DestroyingTheManagerWhileItPlaysDetachesEveryHandlerFirst) {
  tess::headless::driven_clock clock;
  auto m = std::make_unique<vorn::animation::impl::manager>();
  int updates = 0;
  m->update_callbacks.push_back([&](auto&, bool) { ++updates; });
  tess::com_ptr<IUIAnimationVariable> v;
  m->animation_manager->CreateAnimationVariable(0.0, v.put());
  tess::com_ptr<IUIAnimationStoryboard> sb;
  m->animation_manager->CreateStoryboard(sb.put());
  tess::com_ptr<IUIAnimationTransition> t;
  m->transition_library->CreateAccelerateDecelerateTransition(1.0, 1.0, 0.5, 0.5, t.put());
  sb->AddTransition(v.get(), t.get());
  sb->Schedule(m->now(), nullptr);
  clock.advance(50);
  tess::headless::run_until_idle();
  // Shows that the animation was really running, since otherwise the unchanged count at the end
  // would prove nothing.
  EXPECT_GT(updates, 0);
  tess::com_ptr<IUIAnimationManager> platform_manager = m->animation_manager;
  m.reset();  // the storyboard and the platform manager outlive the wrapper
  const int seen = updates;
  clock.advance(2000);
  tess::headless::run_until_idle();
  // Updates the platform manager by hand, without the timer, so a handler still set on the manager
  // itself would be noticed too.
  platform_manager->Update(5.0, nullptr);
  EXPECT_EQ(updates, seen);
  sb->Abandon();
}

}  // namespace
