/*
 * Connects the system's animation manager, timer and storyboards to lists of C++ callbacks. The
 * timer drives the animation manager directly, and after each tick the event handler calls
 * manager::update, which runs the update callbacks. Status changes keep the shared `busy` flag,
 * and the idle callbacks run when work ends. The handlers hold plain pointers to their owners, so
 * each owner's destructor unhooks them before it releases anything.
 */
#include "vorn/ui/host/animation.hpp"

#include "quarn/error.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/core/base/com/value.hpp"

namespace vorn::animation::impl {
namespace {
// Turns a failed HRESULT into an exception, so setup stops at the first call that fails.
void check(HRESULT hr) {
  if (FAILED(hr)) quarn::details::throw_hresult(hr);
}
template <class I, class V>
com_ptr<I> as_interface(const V& value) {
  return com_ptr<I>(static_cast<I*>(value.get()));
}
}  // namespace

com_ptr<IUIAnimationManager> create_animation_manager() {
  com_ptr<IUIAnimationManager> p;
  check(tess::animation::create_manager(p.put()));
  return p;
}
com_ptr<IUIAnimationTimer> create_animation_timer() {
  com_ptr<IUIAnimationTimer> p;
  check(tess::animation::create_timer(p.put()));
  return p;
}
com_ptr<IUIAnimationTransitionLibrary> create_transition_library() {
  com_ptr<IUIAnimationTransitionLibrary> p;
  check(tess::animation::create_transition_library(p.put()));
  return p;
}

// Reference counted, so it can outlive the manager. detach() clears the pointer, after which the
// events do nothing.
class manager::timer_event_handler
    : public com::details::object<timer_event_handler, IUIAnimationManagerEventHandler,
                                  IUIAnimationTimerEventHandler> {
 public:
  explicit timer_event_handler(manager* owner) : owner_(owner) {}
  void detach() { owner_ = nullptr; }

  HRESULT OnManagerStatusChanged(UI_ANIMATION_MANAGER_STATUS status,
                                 UI_ANIMATION_MANAGER_STATUS previous) override {
    if (!owner_) return S_OK;
    if (status == UI_ANIMATION_MANAGER_BUSY) {
      owner_->busy = true;
    } else if (status == UI_ANIMATION_MANAGER_IDLE && previous != UI_ANIMATION_MANAGER_IDLE && owner_->busy) {
      owner_->busy = false;
      // `busy` is already false here, so the update callbacks get one last call that tells them
      // the animation has ended, before the idle callbacks run.
      owner_->update();
      manager* m = owner_;
      // Loops over a copy, since a callback may add or remove entries. `m` is kept apart because a
      // callback could also detach this handler.
      for (auto& cb : std::vector(m->idle_callbacks)) cb(*m);
    }
    return S_OK;
  }
  HRESULT OnPreUpdate() override { return S_OK; }
  HRESULT OnPostUpdate() override {
    if (owner_) owner_->update();
    return S_OK;
  }
  HRESULT OnRenderingTooSlow(UINT32) override { return S_OK; }

 private:
  manager* owner_;
};

manager::manager() {
  animation_manager = create_animation_manager();
  transition_library = create_transition_library();
  timer = create_animation_timer();
  auto handler = com::details::make_value<timer_event_handler>(this);
  // The handler inherits from two COM interfaces, so the way to IUnknown has to be chosen; the
  // destructor casts back along the same one.
  handler_ = com_ptr<IUnknown>(static_cast<IUIAnimationManagerEventHandler*>(handler.get()));
  check(animation_manager->SetManagerEventHandler(handler.get()));
  check(timer->SetTimerEventHandler(handler.get()));
  // The animation manager is itself the timer's update handler, so ticks reach it without passing
  // through this class.
  com_ptr<IUIAnimationTimerUpdateHandler> update;
  check(animation_manager->QueryInterface(IUIAnimationTimerUpdateHandler::iid,
                                          reinterpret_cast<void**>(update.put())));
  // The timer switches itself off while nothing is animating.
  check(timer->SetTimerUpdateHandler(update.get(), UI_ANIMATION_IDLE_BEHAVIOR_DISABLE));
}

manager::~manager() {
  // Every handler comes off the timer and the manager before anything is released, so no tick
  // or status change can reach this object any more.
  if (timer) {
    timer->SetTimerEventHandler(nullptr);
    timer->SetTimerUpdateHandler(nullptr, UI_ANIMATION_IDLE_BEHAVIOR_DISABLE);
  }
  if (animation_manager) animation_manager->SetManagerEventHandler(nullptr);
  // Undoes the constructor's casts in reverse order. Someone may still hold a reference to the
  // handler, so it is detached as well as removed.
  if (handler_)
    static_cast<timer_event_handler*>(static_cast<IUIAnimationManagerEventHandler*>(handler_.get()))
        ->detach();
  idle_callbacks.clear();
  update_callbacks.clear();
  timer.reset();
  transition_library.reset();
  animation_manager.reset();
}

// The timer's clock in seconds, the same clock the animation manager is updated with.
double manager::now() const {
  double t = 0;
  timer->GetTime(&t);
  return t;
}

void manager::update() {
  // Values are brought up to date before the callbacks read them. When idle there is nothing to
  // advance, but the callbacks still run, with false.
  if (busy) animation_manager->Update(now(), nullptr);
  for (auto& cb : std::vector(update_callbacks)) cb(*this, busy);
}

// Its owner pointer is never cleared, so it relies on the storyboard's destructor to remove it.
class storyboard_t::event_handler
    : public com::details::object<event_handler, IUIAnimationStoryboardEventHandler> {
 public:
  explicit event_handler(storyboard_t* owner) : owner_(owner) {}
  HRESULT OnStoryboardStatusChanged(IUIAnimationStoryboard*, UI_ANIMATION_STORYBOARD_STATUS status,
                                    UI_ANIMATION_STORYBOARD_STATUS previous) override {
    for (auto& cb : std::vector(owner_->status_callbacks)) cb(*owner_, status, previous);
    return S_OK;
  }
  HRESULT OnStoryboardUpdated(IUIAnimationStoryboard*) override {
    for (auto& cb : std::vector(owner_->update_callbacks)) cb(*owner_);
    return S_OK;
  }

 private:
  storyboard_t* owner_;
};

storyboard_t::storyboard_t(IUIAnimationStoryboard* s, IUIAnimationTransitionLibrary* library)
    : storyboard(s), transition_library(library) {}

storyboard_t::~storyboard_t() {
  // Removed first, so releasing the storyboard cannot call back into an object that is being
  // destroyed.
  if (storyboard) storyboard->SetStoryboardEventHandler(nullptr);
  status_callbacks.clear();
  update_callbacks.clear();
  transition_library.reset();
  storyboard.reset();
}

// The constructor does not do this, so the callbacks stay silent until attach() is called.
// Afterwards the storyboard's reference keeps the handler alive.
void storyboard_t::attach() {
  auto handler = com::details::make_value<event_handler>(this);
  check(storyboard->SetStoryboardEventHandler(handler.get()));
}

void storyboard_t::cancel() {
  if (storyboard) storyboard->Abandon();
}

double variable::get() const {
  double v = 0;
  // A variable that was never created reads as 0.
  if (value) value->GetValue(&v);
  return v;
}

}  // namespace vorn::animation::impl
