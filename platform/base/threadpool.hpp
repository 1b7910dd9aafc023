// The thread pool: the process's default pool and private pools, work items, timers and waits on
// handles, Win32-shaped. Timers and wait time-outs follow tess::current_clock().
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/handle.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

struct TP_POOL;
struct TP_WORK;
struct TP_TIMER;
struct TP_WAIT;
struct TP_CALLBACK_INSTANCE;
using PTP_POOL = TP_POOL*;
using PTP_WORK = TP_WORK*;
using PTP_TIMER = TP_TIMER*;
using PTP_WAIT = TP_WAIT*;
using PTP_CALLBACK_INSTANCE = TP_CALLBACK_INSTANCE*;
using TP_WAIT_RESULT = DWORD;
using PFILETIME = FILETIME*;

using PTP_SIMPLE_CALLBACK = void (*)(PTP_CALLBACK_INSTANCE instance, PVOID context);
using PTP_WORK_CALLBACK = void (*)(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WORK work);
using PTP_TIMER_CALLBACK = void (*)(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_TIMER timer);
using PTP_WAIT_CALLBACK = void (*)(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WAIT wait,
                                   TP_WAIT_RESULT result);

enum TP_CALLBACK_PRIORITY {
  TP_CALLBACK_PRIORITY_HIGH,
  TP_CALLBACK_PRIORITY_NORMAL,
  TP_CALLBACK_PRIORITY_LOW
};

// Where callbacks of an object run: a private pool, or the default pool when Pool is null.
struct TP_CALLBACK_ENVIRON {
  DWORD Version = 3;
  PTP_POOL Pool = nullptr;
  TP_CALLBACK_PRIORITY CallbackPriority = TP_CALLBACK_PRIORITY_NORMAL;
  BOOL LongFunction = FALSE;
};
using PTP_CALLBACK_ENVIRON = TP_CALLBACK_ENVIRON*;

void InitializeThreadpoolEnvironment(PTP_CALLBACK_ENVIRON env) noexcept;
void DestroyThreadpoolEnvironment(PTP_CALLBACK_ENVIRON env) noexcept;
void SetThreadpoolCallbackPool(PTP_CALLBACK_ENVIRON env, PTP_POOL pool) noexcept;
void SetThreadpoolCallbackRunsLong(PTP_CALLBACK_ENVIRON env) noexcept;
void SetThreadpoolCallbackPriority(PTP_CALLBACK_ENVIRON env, TP_CALLBACK_PRIORITY priority) noexcept;

// Private pools. Threads above the minimum end after a while without work; CloseThreadpool lets
// the queued callbacks finish, then its threads end.
PTP_POOL CreateThreadpool(PVOID reserved) noexcept;
void SetThreadpoolThreadMaximum(PTP_POOL pool, DWORD maximum) noexcept;
BOOL SetThreadpoolThreadMinimum(PTP_POOL pool, DWORD minimum) noexcept;
void CloseThreadpool(PTP_POOL pool) noexcept;

BOOL TrySubmitThreadpoolCallback(PTP_SIMPLE_CALLBACK callback, PVOID context,
                                 PTP_CALLBACK_ENVIRON env) noexcept;

// Inside a callback: TRUE when the pool can still start another thread for other work.
BOOL CallbackMayRunLong(PTP_CALLBACK_INSTANCE instance) noexcept;
// Inside a callback: the event is set once the callback has returned.
void SetEventWhenCallbackReturns(PTP_CALLBACK_INSTANCE instance, HANDLE event) noexcept;

PTP_WORK CreateThreadpoolWork(PTP_WORK_CALLBACK callback, PVOID context, PTP_CALLBACK_ENVIRON env) noexcept;
void SubmitThreadpoolWork(PTP_WORK work) noexcept;
// Waits for the queued and running callbacks (cancelling the queued ones first when asked). Called
// from the object's own callback it does not wait for that callback.
void WaitForThreadpoolWorkCallbacks(PTP_WORK work, BOOL cancel_pending) noexcept;
// Callbacks already queued still run; the object is freed after the last one.
void CloseThreadpoolWork(PTP_WORK work) noexcept;

// due: negative = relative in 100-ns ticks, otherwise an absolute FILETIME (0 = now); null cancels
// the timer (callbacks already queued still run unless cancelled by WaitForThreadpoolTimerCallbacks).
// period_ms 0 = one-shot. The window length is accepted and ignored.
PTP_TIMER CreateThreadpoolTimer(PTP_TIMER_CALLBACK callback, PVOID context,
                                PTP_CALLBACK_ENVIRON env) noexcept;
void SetThreadpoolTimer(PTP_TIMER timer, PFILETIME due, DWORD period_ms, DWORD window_ms) noexcept;
BOOL IsThreadpoolTimerSet(PTP_TIMER timer) noexcept;
void WaitForThreadpoolTimerCallbacks(PTP_TIMER timer, BOOL cancel_pending) noexcept;
void CloseThreadpoolTimer(PTP_TIMER timer) noexcept;

// One-shot wait on a handle: the callback gets WAIT_OBJECT_0 (the object was taken as by
// WaitForSingleObject) or WAIT_TIMEOUT. A null handle cancels. timeout as for timers; null = none.
PTP_WAIT CreateThreadpoolWait(PTP_WAIT_CALLBACK callback, PVOID context, PTP_CALLBACK_ENVIRON env) noexcept;
void SetThreadpoolWait(PTP_WAIT wait, HANDLE h, PFILETIME timeout) noexcept;
void WaitForThreadpoolWaitCallbacks(PTP_WAIT wait, BOOL cancel_pending) noexcept;
void CloseThreadpoolWait(PTP_WAIT wait) noexcept;

TESS_API_END
