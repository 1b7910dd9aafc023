// Window and thread timers: WM_TIMER when the thread's queue is otherwise empty, at most one
// pending per timer however many intervals passed (as the system coalesces them).
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// With a window: (hwnd, id) names the timer and a second call restarts it. Without: a new id
// is chosen unless `id` names an existing thread timer. Returns the id, 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) noexcept;
BOOL KillTimer(HWND hwnd, UINT_PTR id) noexcept;

TESS_API_END
