/*
 * Implements the animation interfaces for variables, transitions, storyboards, their manager and a
 * window timer. A tick goes from the timer to the manager's Update, on to the scheduled
 * storyboards, and from their transitions into the variables. Status flows back the other way: the
 * first scheduled storyboard makes the manager busy and the last one to leave makes it idle, which
 * can switch the timer on and off. Objects are reference counted, and since event handlers may
 * call back in, the code takes extra references and copies around such calls.
 */
#include "platform/animation/animation.hpp"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "platform/animation/detail/ref_counted.hpp"
#include "platform/animation/transition_curve.hpp"
#include "platform/base/clock.hpp"
#include "platform/base/module.hpp"
#include "platform/window/timers.hpp"
#include "platform/window/windows.hpp"

namespace tess::animation {
namespace {

using detail::assign;
using detail::counted;
using detail::release;

class storyboard_impl;
class manager_impl;

class variable_impl final : public counted<variable_impl, IUIAnimationVariable> {
 public:
  explicit variable_impl(double initial) : value_(initial), previous_(initial), final_(initial) {}
  HRESULT GetValue(double* v) override { return out(v, value_); }
  HRESULT GetFinalValue(double* v) override { return out(v, final_); }
  HRESULT GetPreviousValue(double* v) override { return out(v, previous_); }
  // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3, because the cast drops the
  // fraction after 0.5 is added or subtracted.
  HRESULT GetIntegerValue(INT32* v) override {
    if (!v) return E_POINTER;
    *v = static_cast<INT32>(value_ < 0 ? value_ - 0.5 : value_ + 0.5);
    return S_OK;
  }
  HRESULT GetCurrentStoryboard(IUIAnimationStoryboard** s) override;

  // advance calls this just when the value differs, so previous_ is the last different value
  // rather than the value at the last tick.
  void set(double v) {
    previous_ = value_;
    value_ = v;
  }
  double value() const { return value_; }
  storyboard_impl* storyboard = nullptr;  // the storyboard that animates it now (not owned)

 private:
  static HRESULT out(double* v, double value) {
    if (!v) return E_POINTER;
    *v = value;
    return S_OK;
  }
  double value_, previous_;

 public:
  // The end value of the last transition on this variable, set by the storyboard's Schedule before
  // anything has moved. Abandoning the storyboard leaves it as it is.
  double final_;
};

class transition_impl final : public counted<transition_impl, IUIAnimationTransition> {
 public:
  transition_impl(double duration, double final_value, double a, double d)
      : duration(duration), final_value(final_value), acceleration(a), deceleration(d) {}
  HRESULT SetInitialValue(double v) override {
    initial = v;
    initial_set = true;
    return S_OK;
  }
  HRESULT GetDuration(UI_ANIMATION_SECONDS* d) override {
    if (!d) return E_POINTER;
    *d = duration;
    return S_OK;
  }
  HRESULT IsDurationKnown() override { return S_OK; }

  // Moves from initial to final_value by the curve's fraction: from 10 to 20 with a fraction of
  // 0.25 gives 12.5. A zero duration counts as complete and avoids the division.
  double value_at(double elapsed) const {
    const double progress = duration > 0 ? elapsed / duration : 1.0;
    return initial +
           (final_value - initial) * accelerate_decelerate_fraction(progress, acceleration, deceleration);
  }

  double duration, final_value, acceleration, deceleration;
  double initial = 0;
  // False until a caller gives a start value or advance first reaches the transition and takes the
  // variable's current value.
  bool initial_set = false;
};

class transition_library_impl final : public counted<transition_library_impl, IUIAnimationTransitionLibrary> {
 public:
  HRESULT CreateAccelerateDecelerateTransition(UI_ANIMATION_SECONDS duration, double final_value, double a,
                                               double d, IUIAnimationTransition** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Written as negated comparisons so that NaN is refused too. The two ratios share the
    // duration: 0.5 and 0.5 pass, 0.6 and 0.5 do not.
    if (!(duration >= 0) || !(a >= 0) || !(d >= 0) || !(a + d <= 1.0)) return E_INVALIDARG;
    *out = new transition_impl(duration, final_value, a, d);
    return S_OK;
  }
};

class manager_impl final : public counted<manager_impl, IUIAnimationManager, IUIAnimationTimerUpdateHandler> {
 public:
  ~manager_impl() override;
  HRESULT CreateAnimationVariable(double initial, IUIAnimationVariable** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (shut_down_) return UI_E_SHUTDOWN_CALLED;
    *out = new variable_impl(initial);
    return S_OK;
  }
  HRESULT CreateStoryboard(IUIAnimationStoryboard** out) override;
  HRESULT Update(UI_ANIMATION_SECONDS time, UI_ANIMATION_UPDATE_RESULT* result) override;
  HRESULT GetStatus(UI_ANIMATION_MANAGER_STATUS* status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT AbandonAllStoryboards() override;
  HRESULT SetManagerEventHandler(IUIAnimationManagerEventHandler* handler) override {
    assign(handler_, handler);
    return S_OK;
  }
  HRESULT Shutdown() override {
    // Abandoned while the handler and client are still set, so both hear the manager go idle and
    // the timer can stop.
    AbandonAllStoryboards();
    release(handler_);
    client_ = nullptr;
    shut_down_ = true;
    return S_OK;
  }
  HRESULT OnUpdate(UI_ANIMATION_SECONDS time, UI_ANIMATION_UPDATE_RESULT* result) override {
    return Update(time, result);
  }
  // The client (the timer) is not owned: it clears itself before it goes away.
  HRESULT SetTimerClientEventHandler(IUIAnimationTimerClientEventHandler* handler) override {
    client_ = handler;
    return S_OK;
  }
  HRESULT ClearTimerClientEventHandler() override {
    client_ = nullptr;
    return S_OK;
  }

  HRESULT schedule(storyboard_impl* s);
  void remove(storyboard_impl* s);
  bool shut_down() const { return shut_down_; }

 private:
  void set_status(UI_ANIMATION_MANAGER_STATUS status);

  std::vector<storyboard_impl*> scheduled_;  // each holds a reference
  IUIAnimationManagerEventHandler* handler_ = nullptr;
  IUIAnimationTimerClientEventHandler* client_ = nullptr;
  UI_ANIMATION_MANAGER_STATUS status_ = UI_ANIMATION_MANAGER_IDLE;
  bool shut_down_ = false;
};

class storyboard_impl final : public counted<storyboard_impl, IUIAnimationStoryboard> {
 public:
  explicit storyboard_impl(manager_impl* manager) : manager_(manager) { manager_->AddRef(); }
  // The variables may outlive the storyboard and point to it without owning it, so the pointer is
  // cleared before their references are dropped. The manager goes last.
  ~storyboard_impl() override {
    for (track& t : tracks_) {
      if (t.variable->storyboard == this) t.variable->storyboard = nullptr;
      t.variable->Release();
      for (auto* tr : t.transitions) tr->Release();
    }
    release(handler_);
    manager_->Release();
  }

  // Transitions on the same variable form one track and play one after another; tracks of
  // different variables play side by side. Both arguments must be objects made here, because the
  // casts below do not check their type.
  HRESULT AddTransition(IUIAnimationVariable* variable, IUIAnimationTransition* transition) override {
    if (!variable || !transition) return E_POINTER;
    if (status_ != UI_ANIMATION_STORYBOARD_BUILDING) return UI_E_STORYBOARD_ACTIVE;
    auto* v = static_cast<variable_impl*>(variable);
    auto* tr = static_cast<transition_impl*>(transition);
    auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const track& t) { return t.variable == v; });
    if (it == tracks_.end()) {
      v->AddRef();
      tracks_.push_back({v, {}});
      it = tracks_.end() - 1;
    }
    tr->AddRef();
    it->transitions.push_back(tr);
    return S_OK;
  }
  HRESULT Schedule(UI_ANIMATION_SECONDS time, UI_ANIMATION_SCHEDULING_RESULT* result) override {
    // Preset to failure, so the early return below needs no result of its own.
    if (result) *result = UI_ANIMATION_SCHEDULING_UNEXPECTED_FAILURE;
    if (manager_->shut_down()) return UI_E_SHUTDOWN_CALLED;
    // This also catches finished and cancelled storyboards: a storyboard plays once.
    if (status_ != UI_ANIMATION_STORYBOARD_BUILDING) {
      if (result) *result = UI_ANIMATION_SCHEDULING_ALREADY_SCHEDULED;
      return S_OK;
    }
    start_ = time;
    for (track& t : tracks_) {
      // A newer storyboard takes the variable over.
      t.variable->storyboard = this;
      // back() needs a transition to exist; AddTransition makes a track and fills it in the same
      // call, so no track is empty.
      t.variable->final_ = t.transitions.back()->final_value;
    }
    if (result) *result = UI_ANIMATION_SCHEDULING_SUCCEEDED;
    set_status(UI_ANIMATION_STORYBOARD_SCHEDULED);
    // The manager takes its own reference, so the storyboard plays on even if the caller releases
    // it now.
    return manager_->schedule(this);
  }
  // Stops where it is: the variables keep their current values. The status changes first, so a
  // second Abandon from within the handler does nothing.
  HRESULT Abandon() override {
    if (status_ != UI_ANIMATION_STORYBOARD_SCHEDULED && status_ != UI_ANIMATION_STORYBOARD_PLAYING)
      return S_OK;
    // The manager's reference may be the last one, and remove drops it while this method is still
    // running.
    AddRef();
    set_status(UI_ANIMATION_STORYBOARD_CANCELLED);
    detach_variables();
    manager_->remove(this);
    Release();
    return S_OK;
  }
  HRESULT Finish(UI_ANIMATION_SECONDS) override {
    if (status_ != UI_ANIMATION_STORYBOARD_SCHEDULED && status_ != UI_ANIMATION_STORYBOARD_PLAYING)
      return S_OK;
    // Jumps to the end through the normal path, so handlers get the usual calls: a start at 5 s
    // with a length of 2 s becomes advance(7).
    advance(start_ + duration());
    return S_OK;
  }
  HRESULT GetStatus(UI_ANIMATION_STORYBOARD_STATUS* status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT GetElapsedTime(UI_ANIMATION_SECONDS* elapsed) override {
    // Measured at the last advance, not at the time of the call. Before the first one now_ is 0,
    // and the maximum keeps the result from going negative.
    if (!elapsed) return E_POINTER;
    *elapsed = std::max(0.0, now_ - start_);
    return S_OK;
  }
  HRESULT SetStoryboardEventHandler(IUIAnimationStoryboardEventHandler* handler) override {
    assign(handler_, handler);
    return S_OK;
  }

  // The longest track decides: one of 0.2 + 0.3 s beside one of 0.4 s gives 0.5 s.
  double duration() const {
    double longest = 0;
    for (const track& t : tracks_) {
      double sum = 0;
      for (auto* tr : t.transitions) sum += tr->duration;
      longest = std::max(longest, sum);
    }
    return longest;
  }

  // Moves the storyboard to `time`; true when it changed a variable.
  bool advance(double time) {
    // Not due yet: it stays scheduled and the manager stays busy.
    if (time < start_) return false;
    AddRef();
    now_ = time;
    if (status_ == UI_ANIMATION_STORYBOARD_SCHEDULED) set_status(UI_ANIMATION_STORYBOARD_PLAYING);
    bool changed = false;
    if (status_ == UI_ANIMATION_STORYBOARD_PLAYING) {
      for (track& t : tracks_) {
        // A newer storyboard has taken this variable. The track is skipped, but its length still
        // counts towards the end.
        if (t.variable->storyboard != this) continue;
        // Walks the track by start times: with start 10 and lengths 0.2 and 0.3, time 10.3 puts
        // the second transition 0.1 s in. Those already over are evaluated as well, so when a late
        // tick jumps past one, the next still starts from the value it left.
        double begin = start_;
        for (auto* tr : t.transitions) {
          if (time < begin) break;
          if (!tr->initial_set) tr->SetInitialValue(t.variable->value());
          const double v = tr->value_at(time - begin);
          if (v != t.variable->value()) {
            t.variable->set(v);
            changed = true;
          }
          begin += tr->duration;
        }
      }
      if (handler_) {
        // Kept in a local with its own reference, since the handler may replace or clear itself
        // during the call.
        IUIAnimationStoryboardEventHandler* h = handler_;
        h->AddRef();
        h->OnStoryboardUpdated(this);
        h->Release();
      }
      // The status is checked again because the handler may have abandoned the storyboard just
      // above.
      if (status_ == UI_ANIMATION_STORYBOARD_PLAYING && time >= start_ + duration()) {
        set_status(UI_ANIMATION_STORYBOARD_FINISHED);
        detach_variables();
        manager_->remove(this);
      }
    }
    Release();
    return changed;
  }

 private:
  struct track {
    variable_impl* variable;                    // owned reference
    std::vector<transition_impl*> transitions;  // owned references
  };
  void set_status(UI_ANIMATION_STORYBOARD_STATUS status) {
    // Stored before the handler is called, so GetStatus from inside the callback already gives the
    // new status.
    const auto previous = std::exchange(status_, status);
    if (handler_ && previous != status) {
      IUIAnimationStoryboardEventHandler* h = handler_;
      h->AddRef();
      h->OnStoryboardStatusChanged(this, status, previous);
      h->Release();
    }
  }
  void detach_variables() {
    for (track& t : tracks_)
      if (t.variable->storyboard == this) t.variable->storyboard = nullptr;
  }

  // While scheduled, the storyboard and the manager hold references to each other. Finishing,
  // Abandon or the manager's Shutdown breaks that cycle.
  manager_impl* manager_;  // owned reference
  std::vector<track> tracks_;
  IUIAnimationStoryboardEventHandler* handler_ = nullptr;
  UI_ANIMATION_STORYBOARD_STATUS status_ = UI_ANIMATION_STORYBOARD_BUILDING;
  double start_ = 0, now_ = 0;
};

HRESULT variable_impl::GetCurrentStoryboard(IUIAnimationStoryboard** s) {
  if (!s) return E_POINTER;
  *s = storyboard;
  if (storyboard) storyboard->AddRef();
  return S_OK;
}

manager_impl::~manager_impl() {
  for (auto* s : scheduled_) s->Release();
  release(handler_);
}

HRESULT manager_impl::CreateStoryboard(IUIAnimationStoryboard** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (shut_down_) return UI_E_SHUTDOWN_CALLED;
  *out = new storyboard_impl(this);
  return S_OK;
}

HRESULT manager_impl::schedule(storyboard_impl* s) {
  s->AddRef();
  scheduled_.push_back(s);
  set_status(UI_ANIMATION_MANAGER_BUSY);
  return S_OK;
}

// The entry leaves the list before the status callbacks run. Release comes last because it may
// destroy the storyboard, whose destructor in turn drops a reference to this manager.
void manager_impl::remove(storyboard_impl* s) {
  auto it = std::find(scheduled_.begin(), scheduled_.end(), s);
  if (it == scheduled_.end()) return;
  scheduled_.erase(it);
  if (scheduled_.empty()) set_status(UI_ANIMATION_MANAGER_IDLE);
  s->Release();
}

HRESULT manager_impl::Update(UI_ANIMATION_SECONDS time, UI_ANIMATION_UPDATE_RESULT* result) {
  if (result) *result = UI_ANIMATION_UPDATE_NO_CHANGE;
  if (shut_down_) return UI_E_SHUTDOWN_CALLED;
  AddRef();
  bool changed = false;
  // Callbacks may schedule or remove storyboards, which changes scheduled_, so a copy with its own
  // references is walked. A storyboard scheduled during the walk waits for the next update; one
  // abandoned meanwhile no longer changes anything.
  std::vector<storyboard_impl*> now = scheduled_;
  for (auto* s : now) s->AddRef();
  for (auto* s : now) {
    changed |= s->advance(time);
    s->Release();
  }
  if (result && changed) *result = UI_ANIMATION_UPDATE_VARIABLES_CHANGED;
  Release();
  return S_OK;
}

HRESULT manager_impl::AbandonAllStoryboards() {
  // Copied because Abandon takes its storyboard out of scheduled_.
  std::vector<storyboard_impl*> now = scheduled_;
  for (auto* s : now) s->AddRef();
  for (auto* s : now) {
    s->Abandon();
    s->Release();
  }
  return S_OK;
}

void manager_impl::set_status(UI_ANIMATION_MANAGER_STATUS status) {
  const auto previous = std::exchange(status_, status);
  // A second storyboard joining a busy manager causes no notification.
  if (previous == status) return;
  if (handler_) {
    IUIAnimationManagerEventHandler* h = handler_;
    h->AddRef();
    h->OnManagerStatusChanged(status, previous);
    h->Release();
  }
  // The casts rely on both enums giving idle and busy the same numbers.
  if (client_)
    client_->OnTimerClientStatusChanged(static_cast<UI_ANIMATION_TIMER_CLIENT_STATUS>(status),
                                        static_cast<UI_ANIMATION_TIMER_CLIENT_STATUS>(previous));
}

// --- timer ---

constexpr const char16_t* timer_class = u"tess.animation.timer";
constexpr UINT_PTR timer_id = 1;

class timer_impl final : public counted<timer_impl, IUIAnimationTimer, IUIAnimationTimerClientEventHandler> {
 public:
  explicit timer_impl(HWND window) : window_(window) {
    // Lets window_proc, which gets just a window handle, find this object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // The update handler goes first, which also stops the ticking. The pointer in the window is
  // cleared before the window is destroyed, so messages sent during its destruction find no
  // half-destroyed timer.
  ~timer_impl() override {
    SetTimerUpdateHandler(nullptr, UI_ANIMATION_IDLE_BEHAVIOR_CONTINUE);
    release(events_);
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }

  HRESULT SetTimerUpdateHandler(IUIAnimationTimerUpdateHandler* handler,
                                UI_ANIMATION_IDLE_BEHAVIOR idle) override {
    // The old handler must forget this timer before it is replaced, as it holds a plain pointer to
    // it.
    if (update_) update_->ClearTimerClientEventHandler();
    assign(update_, handler);
    idle_ = idle;
    if (!update_) return Disable();
    update_->SetTimerClientEventHandler(this);
    if (idle_ == UI_ANIMATION_IDLE_BEHAVIOR_CONTINUE) return Enable();
    // Tick only while the client has something to play.
    UI_ANIMATION_MANAGER_STATUS status = UI_ANIMATION_MANAGER_IDLE;
    if (auto* manager = query_manager()) {
      manager->GetStatus(&status);
      manager->Release();
    }
    return status == UI_ANIMATION_MANAGER_BUSY ? Enable() : Disable();
  }
  HRESULT SetTimerEventHandler(IUIAnimationTimerEventHandler* handler) override {
    assign(events_, handler);
    return S_OK;
  }
  HRESULT Enable() override {
    // Setting a running timer again would restart its interval, so it is left alone.
    if (!enabled_) enabled_ = SetTimer(window_, timer_id, timer_interval_ms, nullptr) != 0;
    return enabled_ ? S_OK : E_FAIL;
  }
  HRESULT Disable() override {
    if (enabled_) KillTimer(window_, timer_id);
    enabled_ = false;
    return S_OK;
  }
  HRESULT IsEnabled() override { return enabled_ ? S_OK : S_FALSE; }
  HRESULT GetTime(UI_ANIMATION_SECONDS* seconds) override {
    // 25,000,000 units of steady_time give 2.5 s. Storyboards must be scheduled with times from
    // this clock, because tick passes it to the update handler.
    if (!seconds) return E_POINTER;
    *seconds = static_cast<double>(read_clock().steady_time) / 1e7;
    return S_OK;
  }
  HRESULT SetFrameRateThreshold(UINT32) override { return S_OK; }
  HRESULT OnTimerClientStatusChanged(UI_ANIMATION_TIMER_CLIENT_STATUS status,
                                     UI_ANIMATION_TIMER_CLIENT_STATUS) override {
    if (status == UI_ANIMATION_TIMER_CLIENT_BUSY) return Enable();
    // With the continue behaviour an idle manager leaves the timer running.
    if (idle_ == UI_ANIMATION_IDLE_BEHAVIOR_DISABLE) return Disable();
    return S_OK;
  }

  void tick() {
    // Handlers may replace themselves or release the timer during the calls. The references and
    // local copies keep all three alive, and the same events handler gets both the pre- and the
    // post-update call.
    AddRef();
    IUIAnimationTimerEventHandler* events = events_;
    IUIAnimationTimerUpdateHandler* update = update_;
    if (events) events->AddRef();
    if (update) update->AddRef();
    if (events) events->OnPreUpdate();
    if (update) {
      double now = 0;
      GetTime(&now);
      UI_ANIMATION_UPDATE_RESULT result;
      update->OnUpdate(now, &result);
    }
    if (events) events->OnPostUpdate();
    if (update) update->Release();
    if (events) events->Release();
    Release();
  }

  static LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_TIMER && wp == timer_id) {
      if (auto* self = reinterpret_cast<timer_impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->tick();
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

 private:
  // Gives the caller a reference to release, or null when there is no handler or it is not a
  // manager; the caller then assumes idle.
  IUIAnimationManager* query_manager() {
    IUIAnimationManager* manager = nullptr;
    if (update_) update_->QueryInterface(IUIAnimationManager::iid, reinterpret_cast<void**>(&manager));
    return manager;
  }

  HWND window_;
  IUIAnimationTimerUpdateHandler* update_ = nullptr;
  IUIAnimationTimerEventHandler* events_ = nullptr;
  UI_ANIMATION_IDLE_BEHAVIOR idle_ = UI_ANIMATION_IDLE_BEHAVIOR_CONTINUE;
  bool enabled_ = false;
};

}  // namespace

HRESULT create_manager(IUIAnimationManager** manager) noexcept {
  if (!manager) return E_POINTER;
  *manager = new (std::nothrow) manager_impl();
  return *manager ? S_OK : E_OUTOFMEMORY;
}

HRESULT create_transition_library(IUIAnimationTransitionLibrary** library) noexcept {
  if (!library) return E_POINTER;
  *library = new (std::nothrow) transition_library_impl();
  return *library ? S_OK : E_OUTOFMEMORY;
}

HRESULT create_timer(IUIAnimationTimer** timer) noexcept {
  if (!timer) return E_POINTER;
  *timer = nullptr;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &timer_impl::window_proc;
  wc.lpszClassName = timer_class;
  // From the second timer on the class is already registered, which is no failure.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return HRESULT_FROM_WIN32(GetLastError());
  // Not shown and without size, it exists to receive WM_TIMER. The thread that creates it must run
  // a message loop, or no tick arrives.
  HWND window =
      CreateWindowExW(0, timer_class, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!window) return E_FAIL;
  *timer = new (std::nothrow) timer_impl(window);
  // No timer object took the window over, so it has to be destroyed here.
  if (!*timer) {
    DestroyWindow(window);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace tess::animation
