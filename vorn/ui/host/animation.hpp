// Animation helpers for the drawn controls: a manager that owns the platform's animation
// manager, transition library and timer and turns their notifications into update and idle
// callbacks, and a storyboard wrapper whose status and update notifications become callbacks.
#pragma once

#include <functional>
#include <vector>

#include "platform/animation/animation.hpp"
#include "platform/base/com_ptr.hpp"

namespace vorn::animation::impl {

template <class T>
using com_ptr = tess::com_ptr<T>;

// Each throws the failing HRESULT.
com_ptr<IUIAnimationManager> create_animation_manager();
com_ptr<IUIAnimationTimer> create_animation_timer();
com_ptr<IUIAnimationTransitionLibrary> create_transition_library();

class manager {
 public:
  manager();
  ~manager();
  manager(const manager&) = delete;
  manager& operator=(const manager&) = delete;

  com_ptr<IUIAnimationManager> animation_manager;
  com_ptr<IUIAnimationTransitionLibrary> transition_library;
  com_ptr<IUIAnimationTimer> timer;
  bool busy = false;
  std::vector<std::function<void(manager&, bool)>> update_callbacks;
  std::vector<std::function<void(manager&)>> idle_callbacks;

  // The timer's time in seconds.
  double now() const;
  // The update step: updates the manager while busy, then runs the update callbacks.
  void update();

  class timer_event_handler;

 private:
  com_ptr<IUnknown> handler_;
};

class storyboard_t {
 public:
  storyboard_t(IUIAnimationStoryboard* storyboard, IUIAnimationTransitionLibrary* library);
  ~storyboard_t();
  storyboard_t(const storyboard_t&) = delete;
  storyboard_t& operator=(const storyboard_t&) = delete;

  com_ptr<IUIAnimationStoryboard> storyboard;
  com_ptr<IUIAnimationTransitionLibrary> transition_library;
  std::vector<
      std::function<void(storyboard_t&, UI_ANIMATION_STORYBOARD_STATUS, UI_ANIMATION_STORYBOARD_STATUS)>>
      status_callbacks;
  std::vector<std::function<void(storyboard_t&)>> update_callbacks;

  // Sets a new event handler of this wrapper on the storyboard.
  void attach();
  // Abandons the storyboard (the wrapper still has to be destroyed by its owner).
  void cancel();

  class event_handler;
};

// An animated variable with its manager.
struct variable {
  manager* owner = nullptr;
  com_ptr<IUIAnimationVariable> value;
  double get() const;
};

}  // namespace vorn::animation::impl
