// The animation manager: animated variables moved by storyboards of transitions, a transition
// library (accelerate-decelerate transitions) and a timer that drives the manager from the
// platform clock through a window timer (about 60 Hz) while anything plays. COM-shaped
// interfaces, made by the plain functions at the end.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/unknown.hpp"

TESS_API_BEGIN

using UI_ANIMATION_SECONDS = double;

enum UI_ANIMATION_MANAGER_STATUS : UINT32 { UI_ANIMATION_MANAGER_IDLE = 0, UI_ANIMATION_MANAGER_BUSY = 1 };
enum UI_ANIMATION_STORYBOARD_STATUS : UINT32 {
  UI_ANIMATION_STORYBOARD_BUILDING = 0,
  UI_ANIMATION_STORYBOARD_SCHEDULED = 1,
  UI_ANIMATION_STORYBOARD_CANCELLED = 2,
  UI_ANIMATION_STORYBOARD_PLAYING = 3,
  UI_ANIMATION_STORYBOARD_TRUNCATED = 4,
  UI_ANIMATION_STORYBOARD_FINISHED = 5,
  UI_ANIMATION_STORYBOARD_READY = 6,
  UI_ANIMATION_STORYBOARD_INSUFFICIENT_PRIORITY = 7
};
enum UI_ANIMATION_SCHEDULING_RESULT : UINT32 {
  UI_ANIMATION_SCHEDULING_UNEXPECTED_FAILURE = 0,
  UI_ANIMATION_SCHEDULING_INSUFFICIENT_PRIORITY = 1,
  UI_ANIMATION_SCHEDULING_ALREADY_SCHEDULED = 2,
  UI_ANIMATION_SCHEDULING_SUCCEEDED = 3,
  UI_ANIMATION_SCHEDULING_DEFERRED = 4
};
enum UI_ANIMATION_UPDATE_RESULT : UINT32 {
  UI_ANIMATION_UPDATE_NO_CHANGE = 0,
  UI_ANIMATION_UPDATE_VARIABLES_CHANGED = 1
};
enum UI_ANIMATION_IDLE_BEHAVIOR : UINT32 {
  UI_ANIMATION_IDLE_BEHAVIOR_CONTINUE = 0,
  UI_ANIMATION_IDLE_BEHAVIOR_DISABLE = 1
};
enum UI_ANIMATION_TIMER_CLIENT_STATUS : UINT32 {
  UI_ANIMATION_TIMER_CLIENT_IDLE = 0,
  UI_ANIMATION_TIMER_CLIENT_BUSY = 1
};

inline constexpr HRESULT UI_E_STORYBOARD_ACTIVE = make_hresult(0x80510001);
inline constexpr HRESULT UI_E_VALUE_NOT_SET = make_hresult(0x80510003);
inline constexpr HRESULT UI_E_SHUTDOWN_CALLED = make_hresult(0x80510007);

class IUIAnimationVariable;
class IUIAnimationStoryboard;

// A transition: how one variable moves from its value at the start to a final value.
class IUIAnimationTransition : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{DC6CE252-F731-41CF-B610-614B6CA049AD}");
  virtual HRESULT SetInitialValue(double value) = 0;
  virtual HRESULT GetDuration(UI_ANIMATION_SECONDS* duration) = 0;
  virtual HRESULT IsDurationKnown() = 0;
};

class IUIAnimationVariable : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{8CEEB155-2849-4CE5-9448-91FF70E1E4D9}");
  virtual HRESULT GetValue(double* value) = 0;
  virtual HRESULT GetFinalValue(double* value) = 0;
  virtual HRESULT GetPreviousValue(double* value) = 0;
  virtual HRESULT GetIntegerValue(INT32* value) = 0;
  virtual HRESULT GetCurrentStoryboard(IUIAnimationStoryboard** storyboard) = 0;
};

class IUIAnimationStoryboardEventHandler : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{3D5C9008-EC7C-4364-9F8A-9AF3C58CBAE6}");
  virtual HRESULT OnStoryboardStatusChanged(IUIAnimationStoryboard* storyboard,
                                            UI_ANIMATION_STORYBOARD_STATUS status,
                                            UI_ANIMATION_STORYBOARD_STATUS previous) = 0;
  virtual HRESULT OnStoryboardUpdated(IUIAnimationStoryboard* storyboard) = 0;
};

// A set of transitions scheduled together; transitions of one variable play one after another.
class IUIAnimationStoryboard : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{A8FF128F-9BF9-4AF1-9E67-E5E410DEFB84}");
  virtual HRESULT AddTransition(IUIAnimationVariable* variable, IUIAnimationTransition* transition) = 0;
  virtual HRESULT Schedule(UI_ANIMATION_SECONDS time, UI_ANIMATION_SCHEDULING_RESULT* result) = 0;
  virtual HRESULT Abandon() = 0;
  virtual HRESULT Finish(UI_ANIMATION_SECONDS deadline) = 0;
  virtual HRESULT GetStatus(UI_ANIMATION_STORYBOARD_STATUS* status) = 0;
  virtual HRESULT GetElapsedTime(UI_ANIMATION_SECONDS* elapsed) = 0;
  virtual HRESULT SetStoryboardEventHandler(IUIAnimationStoryboardEventHandler* handler) = 0;
};

class IUIAnimationManagerEventHandler : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{783321ED-78A3-4366-B574-6AF607A64788}");
  virtual HRESULT OnManagerStatusChanged(UI_ANIMATION_MANAGER_STATUS status,
                                         UI_ANIMATION_MANAGER_STATUS previous) = 0;
};

class IUIAnimationManager : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{9169896C-AC8D-4E7D-94E5-67FA4DC2F2E8}");
  virtual HRESULT CreateAnimationVariable(double initial, IUIAnimationVariable** variable) = 0;
  virtual HRESULT CreateStoryboard(IUIAnimationStoryboard** storyboard) = 0;
  // Moves every scheduled storyboard to `time`.
  virtual HRESULT Update(UI_ANIMATION_SECONDS time, UI_ANIMATION_UPDATE_RESULT* result) = 0;
  virtual HRESULT GetStatus(UI_ANIMATION_MANAGER_STATUS* status) = 0;
  virtual HRESULT AbandonAllStoryboards() = 0;
  virtual HRESULT SetManagerEventHandler(IUIAnimationManagerEventHandler* handler) = 0;
  // Abandons everything and detaches every handler; later calls fail with UI_E_SHUTDOWN_CALLED.
  virtual HRESULT Shutdown() = 0;
};

class IUIAnimationTransitionLibrary : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{CA5A14B1-D24F-48B8-8FE4-C78169BA954E}");
  // Zero speed at both ends, constant acceleration over the first `acceleration_ratio` of the
  // duration, constant deceleration over the last `deceleration_ratio`, constant speed between.
  virtual HRESULT CreateAccelerateDecelerateTransition(UI_ANIMATION_SECONDS duration, double final_value,
                                                       double acceleration_ratio, double deceleration_ratio,
                                                       IUIAnimationTransition** transition) = 0;
};

class IUIAnimationTimerClientEventHandler : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{BEDB4DB6-94FA-4BFB-A47F-EF2D9E408C25}");
  virtual HRESULT OnTimerClientStatusChanged(UI_ANIMATION_TIMER_CLIENT_STATUS status,
                                             UI_ANIMATION_TIMER_CLIENT_STATUS previous) = 0;
};

// What the timer calls on every tick; the manager answers it through QueryInterface.
class IUIAnimationTimerUpdateHandler : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{195509B7-5D5E-4E3E-B278-EE3759B367AD}");
  virtual HRESULT OnUpdate(UI_ANIMATION_SECONDS time, UI_ANIMATION_UPDATE_RESULT* result) = 0;
  virtual HRESULT SetTimerClientEventHandler(IUIAnimationTimerClientEventHandler* handler) = 0;
  virtual HRESULT ClearTimerClientEventHandler() = 0;
};

class IUIAnimationTimerEventHandler : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{274A7DEA-D771-4095-ABBD-8DF7ABD23CE3}");
  virtual HRESULT OnPreUpdate() = 0;
  virtual HRESULT OnPostUpdate() = 0;
  virtual HRESULT OnRenderingTooSlow(UINT32 frames_per_second) = 0;
};

// Ticks on the creating thread's message loop; its time is the platform clock in seconds.
class IUIAnimationTimer : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{6B0EFAD1-A053-41D6-9085-33A689144665}");
  virtual HRESULT SetTimerUpdateHandler(IUIAnimationTimerUpdateHandler* handler,
                                        UI_ANIMATION_IDLE_BEHAVIOR idle) = 0;
  virtual HRESULT SetTimerEventHandler(IUIAnimationTimerEventHandler* handler) = 0;
  virtual HRESULT Enable() = 0;
  virtual HRESULT Disable() = 0;
  // S_OK while ticking, S_FALSE otherwise.
  virtual HRESULT IsEnabled() = 0;
  virtual HRESULT GetTime(UI_ANIMATION_SECONDS* seconds) = 0;
  virtual HRESULT SetFrameRateThreshold(UINT32 frames_per_second) = 0;
};

namespace tess::animation {

// Tick interval of the timer while it runs, milliseconds.
inline constexpr UINT timer_interval_ms = 16;

HRESULT create_manager(IUIAnimationManager** manager) noexcept;
HRESULT create_timer(IUIAnimationTimer** timer) noexcept;
HRESULT create_transition_library(IUIAnimationTransitionLibrary** library) noexcept;

}  // namespace tess::animation

TESS_API_END
