/*
 * Checks the accelerate-decelerate curve on its own, then the manager, timer and transition
 * library working together. The curve tests call the plain function with hand-computed values. The
 * manager tests share a fixture that connects the timer to the manager and records status
 * callbacks. Two of them step a driven clock and drain the message loop, so ticks reach the
 * manager through the timer; the last one calls Update directly with chosen times.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/animation/animation.hpp"
#include "platform/animation/transition_curve.hpp"
#include "platform/window/headless.hpp"

namespace {

using tess::animation::accelerate_decelerate_fraction;

// Owns one reference and releases it on destruction. put() exposes the raw slot without releasing
// what it holds, so it is meant for a ref that is still empty.
template <class T>
struct ref {
  T* p = nullptr;
  ~ref() {
    if (p) p->Release();
  }
  T** put() { return &p; }
  T* operator->() const { return p; }
};

// The row t=0.1, a=d=0.2 has peak 1/(1-0.2)=1.25 and gives 1.25*0.01/0.4=0.03125. The rows at -1
// and 2 check the clamp to 0..1, and those with a zero ratio check that an absent ramp is never
// divided by.
TEST(TransitionCurve, FollowsTheAccelerateDecelerateTable) {
  struct row {
    double t, a, d, expected;
  };
  // Peak speed 1 / (1 - a/2 - d/2); quadratic ramps at both ends.
  const std::vector<row> table = {
      {0.0, 0.5, 0.5, 0.0},     {0.25, 0.5, 0.5, 0.125},
      {0.5, 0.5, 0.5, 0.5},     {0.75, 0.5, 0.5, 0.875},
      {1.0, 0.5, 0.5, 1.0},     {0.1, 0.2, 0.2, 0.03125},
      {0.2, 0.2, 0.2, 0.125},   {0.5, 0.2, 0.2, 0.5},
      {0.9, 0.2, 0.2, 0.96875}, {0.5, 0.0, 0.0, 0.5},
      {0.3, 0.0, 0.0, 0.3},     {0.5, 1.0, 0.0, 0.25},
      {0.5, 0.0, 1.0, 0.75},    {-1.0, 0.3, 0.3, 0.0},
      {2.0, 0.3, 0.3, 1.0},     {0.15, 0.3, 0.3, 0.0535714285714},
  };
  for (const row& r : table)
    EXPECT_NEAR(accelerate_decelerate_fraction(r.t, r.a, r.d), r.expected, 1e-9)
        << r.t << " " << r.a << " " << r.d;
}

TEST(TransitionCurve, HasZeroSpeedAtBothEndsAndIsMonotonic) {
  const double h = 1e-6;
  // On a quadratic ramp the fraction near the end shrinks with h squared, so dividing by h leaves
  // about 2.4e-6, far below the limit. A curve starting at full speed would give more than 1 here.
  EXPECT_LT(accelerate_decelerate_fraction(h, 0.3, 0.3) / h, 1e-3);
  EXPECT_LT((1 - accelerate_decelerate_fraction(1 - h, 0.3, 0.3)) / h, 1e-3);
  double last = 0;
  for (int i = 1; i <= 100; ++i) {
    const double v = accelerate_decelerate_fraction(i / 100.0, 0.3, 0.4);
    EXPECT_GE(v, last);
    last = v;
  }
  // Constant peak speed between the ramps.
  const double s1 =
      accelerate_decelerate_fraction(0.4, 0.3, 0.4) - accelerate_decelerate_fraction(0.35, 0.3, 0.4);
  const double s2 =
      accelerate_decelerate_fraction(0.55, 0.3, 0.4) - accelerate_decelerate_fraction(0.5, 0.3, 0.4);
  // With ratios 0.3 and 0.4 the constant part runs from 0.3 to 0.6. Both samples span 0.05 inside
  // it, so each covers peak*0.05, about 0.077.
  EXPECT_NEAR(s1, s2, 1e-12);
}

TEST(TransitionLibrary, RejectsRatiosOverOneAndNegativeDurations) {
  ref<IUIAnimationTransitionLibrary> lib;
  ASSERT_EQ(tess::animation::create_transition_library(lib.put()), S_OK);
  ref<IUIAnimationTransition> t;
  // The two ramps would take 1.2 of the duration and overlap.
  EXPECT_EQ(lib->CreateAccelerateDecelerateTransition(1, 1, 0.6, 0.6, t.put()), E_INVALIDARG);
  EXPECT_EQ(lib->CreateAccelerateDecelerateTransition(-1, 1, 0.2, 0.2, t.put()), E_INVALIDARG);
  // A rejected call must leave the output without an object.
  EXPECT_EQ(t.p, nullptr);
}

// Lives inside the fixture, so AddRef and Release return fixed counts and never delete it. One set
// of IUnknown overrides serves both interfaces. Whoever installs it must detach it before the
// fixture goes away.
struct recorder final : IUIAnimationStoryboardEventHandler, IUIAnimationManagerEventHandler {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnStoryboardStatusChanged(IUIAnimationStoryboard*, UI_ANIMATION_STORYBOARD_STATUS s,
                                    UI_ANIMATION_STORYBOARD_STATUS) override {
    statuses.push_back(s);
    return S_OK;
  }
  HRESULT OnStoryboardUpdated(IUIAnimationStoryboard*) override {
    ++updates;
    return S_OK;
  }
  HRESULT OnManagerStatusChanged(UI_ANIMATION_MANAGER_STATUS s, UI_ANIMATION_MANAGER_STATUS) override {
    manager.push_back(s);
    return S_OK;
  }
  // Statuses are kept in order of arrival, so tests can compare whole sequences, including
  // repeats.
  std::vector<int> statuses, manager;
  int updates = 0;
};

// Members are destroyed in reverse order: the recorder goes first and the clock last, after the
// timer and manager references are released.
struct AnimationManager : ::testing::Test {
  tess::headless::driven_clock clock;
  ref<IUIAnimationManager> manager;
  ref<IUIAnimationTimer> timer;
  ref<IUIAnimationTransitionLibrary> library;
  recorder events;

  void SetUp() override {
    ASSERT_EQ(tess::animation::create_manager(manager.put()), S_OK);
    ASSERT_EQ(tess::animation::create_timer(timer.put()), S_OK);
    ASSERT_EQ(tess::animation::create_transition_library(library.put()), S_OK);
    // The manager is passed to the timer through its tick interface; this local reference is
    // dropped when SetUp returns.
    ref<IUIAnimationTimerUpdateHandler> update;
    ASSERT_EQ(
        manager->QueryInterface(IUIAnimationTimerUpdateHandler::iid, reinterpret_cast<void**>(update.put())),
        S_OK);
    // With the disable behavior the timer is expected to stop once the manager goes idle, which
    // the tests check through IsEnabled.
    ASSERT_EQ(timer->SetTimerUpdateHandler(update.p, UI_ANIMATION_IDLE_BEHAVIOR_DISABLE), S_OK);
    manager->SetManagerEventHandler(&events);
  }
  void TearDown() override {
    // Breaks the link between timer and manager, then detaches the recorder while it still exists.
    timer->SetTimerUpdateHandler(nullptr, UI_ANIMATION_IDLE_BEHAVIOR_DISABLE);
    manager->SetManagerEventHandler(nullptr);
  }
  // Advances in 4 ms steps, finer than the 16 ms tick interval, and drains the loop after each one
  // so that due ticks run near their time. A length that is not a multiple of 4 is rounded up.
  void run(std::uint64_t ms) {
    for (std::uint64_t i = 0; i < ms; i += 4) {
      clock.advance(4);
      tess::headless::run_until_idle();
    }
  }
  double now() {
    double t = 0;
    timer->GetTime(&t);
    return t;
  }
};

TEST_F(AnimationManager, StoryboardPlaysOnTheDrivenClockAndTimerStopsWhenIdle) {
  EXPECT_EQ(timer->IsEnabled(), S_FALSE);
  ref<IUIAnimationVariable> var;
  ASSERT_EQ(manager->CreateAnimationVariable(10.0, var.put()), S_OK);
  ref<IUIAnimationStoryboard> sb;
  ASSERT_EQ(manager->CreateStoryboard(sb.put()), S_OK);
  ref<IUIAnimationTransition> tr;
  ASSERT_EQ(library->CreateAccelerateDecelerateTransition(0.2, 30.0, 0.5, 0.5, tr.put()), S_OK);
  ASSERT_EQ(sb->AddTransition(var.p, tr.p), S_OK);
  sb->SetStoryboardEventHandler(&events);
  UI_ANIMATION_SCHEDULING_RESULT result{};
  ASSERT_EQ(sb->Schedule(now(), &result), S_OK);
  EXPECT_EQ(result, UI_ANIMATION_SCHEDULING_SUCCEEDED);
  EXPECT_EQ(timer->IsEnabled(), S_OK);
  double final_value = 0;
  var->GetFinalValue(&final_value);
  EXPECT_EQ(final_value, 30.0);

  // The value lags by the time since the last tick. A tick at 96 ms, for example, gives a fraction
  // of 2*0.48*0.48=0.4608 and a value of 19.2, inside the tolerance of 1.5.
  run(100);  // half way: the curve's midpoint
  double v = 0;
  var->GetValue(&v);
  EXPECT_NEAR(v, 20.0, 1.5);
  // Brings the total to 220 ms, more than one tick interval past the 200 ms duration, so a tick
  // falls after the end and the final value must be exact.
  run(120);
  var->GetValue(&v);
  EXPECT_EQ(v, 30.0);
  EXPECT_EQ(events.statuses,
            (std::vector<int>{UI_ANIMATION_STORYBOARD_SCHEDULED, UI_ANIMATION_STORYBOARD_PLAYING,
                              UI_ANIMATION_STORYBOARD_FINISHED}));
  // About twelve ticks fit in 200 ms; the low bound leaves room for timer jitter.
  EXPECT_GT(events.updates, 5);
  EXPECT_EQ(events.manager, (std::vector<int>{UI_ANIMATION_MANAGER_BUSY, UI_ANIMATION_MANAGER_IDLE}));
  EXPECT_EQ(timer->IsEnabled(), S_FALSE);
}

TEST_F(AnimationManager, AbandonCancelsKeepsTheValueAndIdlesTheManager) {
  ref<IUIAnimationVariable> var;
  manager->CreateAnimationVariable(0.0, var.put());
  ref<IUIAnimationStoryboard> sb;
  manager->CreateStoryboard(sb.put());
  ref<IUIAnimationTransition> tr;
  library->CreateAccelerateDecelerateTransition(1.0, 1.0, 0.5, 0.5, tr.put());
  sb->AddTransition(var.p, tr.p);
  sb->SetStoryboardEventHandler(&events);
  // The scheduling result is optional here, so null is passed.
  sb->Schedule(now(), nullptr);
  run(500);
  double mid = 0;
  var->GetValue(&mid);
  EXPECT_NEAR(mid, 0.5, 0.03);
  EXPECT_EQ(sb->Abandon(), S_OK);
  // Runs well past the storyboard's original end at 1 s. Had it still been playing, the value
  // would have reached 1.0 instead of staying at mid.
  run(1000);
  double after = 0;
  var->GetValue(&after);
  EXPECT_EQ(after, mid);
  EXPECT_EQ(events.statuses.back(), UI_ANIMATION_STORYBOARD_CANCELLED);
  EXPECT_EQ(events.manager.back(), UI_ANIMATION_MANAGER_IDLE);
  EXPECT_EQ(timer->IsEnabled(), S_FALSE);
  // A storyboard once scheduled cannot take more transitions.
  EXPECT_EQ(sb->AddTransition(var.p, tr.p), UI_E_STORYBOARD_ACTIVE);
}

TEST_F(AnimationManager, TransitionsOfOneVariablePlayInSequence) {
  ref<IUIAnimationVariable> var;
  manager->CreateAnimationVariable(0.0, var.put());
  ref<IUIAnimationStoryboard> sb;
  manager->CreateStoryboard(sb.put());
  ref<IUIAnimationTransition> up, down;
  library->CreateAccelerateDecelerateTransition(0.1, 10.0, 0.5, 0.5, up.put());
  library->CreateAccelerateDecelerateTransition(0.1, 4.0, 0.5, 0.5, down.put());
  sb->AddTransition(var.p, up.p);
  sb->AddTransition(var.p, down.p);
  sb->Schedule(now(), nullptr);
  // The clock is not advanced in this test, so each now() is the same base and the offsets are
  // times since scheduling. At 0.1 the first transition has just ended.
  manager->Update(now() + 0.1, nullptr);
  double v = 0;
  var->GetValue(&v);
  EXPECT_EQ(v, 10.0);
  manager->Update(now() + 0.15, nullptr);
  var->GetValue(&v);
  // Halfway through the second transition, which starts from the 10 the first one reached:
  // 10+(4-10)*0.5=7.
  EXPECT_NEAR(v, 7.0, 1e-9);
  // Past the combined end at 0.2, so the last final value holds and the storyboard finishes.
  manager->Update(now() + 0.3, nullptr);
  var->GetValue(&v);
  EXPECT_EQ(v, 4.0);
  UI_ANIMATION_STORYBOARD_STATUS status{};
  sb->GetStatus(&status);
  EXPECT_EQ(status, UI_ANIMATION_STORYBOARD_FINISHED);
}

}  // namespace
