/*
 * Win32-shaped functions pass their work on to the pool, object and reactor types. Pools and
 * callback objects are created as shared_ptrs that also hold themselves through self, which keeps
 * them alive while the caller has only a raw pointer. Closing takes that reference away, so the
 * caller must not use the pointer afterwards. Timers and waits go through the single reactor,
 * while work items and simple callbacks go straight to a pool.
 */
#include "platform/base/threadpool.hpp"

#include "platform/base/detail/threadpool_impl.hpp"
#include "platform/base/last_error_translation.hpp"

using tess::detail::pool_of;
using tess::detail::reactor;

// Overwrites every field, so it has to come before the setters; a pool chosen earlier would be
// lost.
void InitializeThreadpoolEnvironment(PTP_CALLBACK_ENVIRON env) noexcept { *env = TP_CALLBACK_ENVIRON{}; }
void DestroyThreadpoolEnvironment(PTP_CALLBACK_ENVIRON) noexcept {}
void SetThreadpoolCallbackPool(PTP_CALLBACK_ENVIRON env, PTP_POOL pool) noexcept { env->Pool = pool; }
void SetThreadpoolCallbackRunsLong(PTP_CALLBACK_ENVIRON env) noexcept { env->LongFunction = TRUE; }
void SetThreadpoolCallbackPriority(PTP_CALLBACK_ENVIRON env, TP_CALLBACK_PRIORITY priority) noexcept {
  env->CallbackPriority = priority;
}

PTP_POOL CreateThreadpool(PVOID) noexcept {
  // Allocation can throw while this function is noexcept, so the creation runs inside the
  // translating wrapper, with nullptr as the result for failure.
  return tess::translate_to_last_error(
      []() -> PTP_POOL {
        auto pool = std::make_shared<TP_POOL>();
        // Without this reference the pool would be destroyed as soon as the lambda returns.
        pool->self = pool;
        return pool.get();
      },
      nullptr);
}

void SetThreadpoolThreadMaximum(PTP_POOL pool, DWORD maximum) noexcept { pool->set_maximum(maximum); }
BOOL SetThreadpoolThreadMinimum(PTP_POOL pool, DWORD minimum) noexcept {
  return pool->set_minimum(minimum) ? TRUE : FALSE;
}

void CloseThreadpool(PTP_POOL pool) noexcept {
  pool->close();
  // The reference moves to a local so that the pool is released on leaving the function, after
  // close() has finished, and not while its own member is being assigned.
  auto keep = std::move(pool->self);  // the pool may end here
}

BOOL TrySubmitThreadpoolCallback(PTP_SIMPLE_CALLBACK callback, PVOID context,
                                 PTP_CALLBACK_ENVIRON env) noexcept {
  if (callback == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The null first field means no work object stands behind the task, so the caller gets nothing
  // to wait for or close.
  return pool_of(env)->enqueue(tess::detail::tp_task{nullptr, callback, context}) ? TRUE : FALSE;
}

BOOL CallbackMayRunLong(PTP_CALLBACK_INSTANCE instance) noexcept {
  return instance->pool->may_run_long() ? TRUE : FALSE;
}

void SetEventWhenCallbackReturns(PTP_CALLBACK_INSTANCE instance, HANDLE event) noexcept {
  // Only one handle is kept: a second call within the same callback replaces the first.
  instance->event_on_return = event;
}

namespace {

// Shared by work, timer and wait objects. A null callback is refused before anything is allocated,
// and the pool is settled here, so later changes to env do not move the object to another pool.
template <class Object, class Callback>
Object* create_object(Callback callback, PVOID context, PTP_CALLBACK_ENVIRON env) noexcept {
  if (callback == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return tess::translate_to_last_error(
      [&]() -> Object* {
        auto object = std::make_shared<Object>(pool_of(env), callback, context);
        object->self = object;
        return object.get();
      },
      nullptr);
}

void release(tess::detail::tp_object& object) noexcept {
  auto keep = std::move(object.self);  // the object ends here unless callbacks are queued
}

}  // namespace

PTP_WORK CreateThreadpoolWork(PTP_WORK_CALLBACK callback, PVOID context, PTP_CALLBACK_ENVIRON env) noexcept {
  return create_object<TP_WORK>(callback, context, env);
}
void SubmitThreadpoolWork(PTP_WORK work) noexcept { work->submit(); }
void WaitForThreadpoolWorkCallbacks(PTP_WORK work, BOOL cancel_pending) noexcept {
  work->wait_callbacks(cancel_pending);
}
void CloseThreadpoolWork(PTP_WORK work) noexcept { release(*work); }

PTP_TIMER CreateThreadpoolTimer(PTP_TIMER_CALLBACK callback, PVOID context,
                                PTP_CALLBACK_ENVIRON env) noexcept {
  return create_object<TP_TIMER>(callback, context, env);
}
void SetThreadpoolTimer(PTP_TIMER timer, PFILETIME due, DWORD period_ms, DWORD) noexcept {
  reactor::instance().set_timer(*timer, due, period_ms);
}
BOOL IsThreadpoolTimerSet(PTP_TIMER timer) noexcept {
  return reactor::instance().timer_set(*timer) ? TRUE : FALSE;
}
void WaitForThreadpoolTimerCallbacks(PTP_TIMER timer, BOOL cancel_pending) noexcept {
  timer->wait_callbacks(cancel_pending);
}
void CloseThreadpoolTimer(PTP_TIMER timer) noexcept {
  // A null due time cancels the timer. This must come before the release, which may free the
  // object that the reactor is given here.
  reactor::instance().set_timer(*timer, nullptr, 0);
  release(*timer);
}

PTP_WAIT CreateThreadpoolWait(PTP_WAIT_CALLBACK callback, PVOID context, PTP_CALLBACK_ENVIRON env) noexcept {
  return create_object<TP_WAIT>(callback, context, env);
}
void SetThreadpoolWait(PTP_WAIT wait, HANDLE h, PFILETIME timeout) noexcept {
  // Stays empty for a null handle, which the reactor takes as cancelling the wait.
  std::shared_ptr<tess::kernel_object> object;
  if (h != nullptr) {
    object = tess::object_from_handle(h);
    // A handle without an object or without a descriptor to wait on returns here, before the
    // reactor is called, so an earlier wait stays as it was.
    if (!object || object->wait_fd() < 0) return;
  }
  reactor::instance().set_wait(*wait, std::move(object), timeout);
}
void WaitForThreadpoolWaitCallbacks(PTP_WAIT wait, BOOL cancel_pending) noexcept {
  wait->wait_callbacks(cancel_pending);
}
void CloseThreadpoolWait(PTP_WAIT wait) noexcept {
  // Cancelled before the release for the same reason as a timer: the wait object has to be alive
  // for this call.
  reactor::instance().set_wait(*wait, nullptr, nullptr);
  release(*wait);
}
