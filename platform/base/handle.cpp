/*
 * Maps numeric HANDLE values to shared kernel objects and builds closing, duplicating and waiting
 * on that map. One process-wide table, guarded by its mutex, holds a strong reference per handle,
 * so several handles can name one object, which lives until its last reference goes. Lookups copy
 * the reference out under the lock, and waits then run on the copies without holding it. The wait
 * functions funnel into WaitForMultipleObjects, which leaves the polling to wait_any.
 */
#include "platform/base/handle.hpp"

#include <unistd.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/detail/process_object.hpp"
#include "platform/base/detail/wait.hpp"
#include "platform/base/last_error_translation.hpp"

namespace tess {
namespace {

// Handle values are multiples of 4 that are never reused within a run.
struct handle_table {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<kernel_object>> objects;
  std::uintptr_t next = 4;
};

handle_table& table() {
  static auto* t = new handle_table;  // outlives every static destructor that may close handles
  return *t;
}

// This value is never entered in the table, so lookups and CloseHandle reject it; DuplicateHandle
// has its own branch for it.
const HANDLE current_process_pseudo = INVALID_HANDLE_VALUE;

}  // namespace

HANDLE register_handle(std::shared_ptr<kernel_object> object) noexcept {
  if (!object) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& t = table();
  return translate_to_last_error(
      [&]() -> HANDLE {
        std::lock_guard lock(t.mutex);
        const auto value = t.next;
        t.objects.emplace(value, std::move(object));
        // Advanced only after the insertion succeeded, so a failed emplace uses up no value.
        t.next += 4;
        return reinterpret_cast<HANDLE>(value);
      },
      nullptr);
}

std::shared_ptr<kernel_object> object_from_handle(HANDLE h) noexcept {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == t.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The returned copy keeps the object alive even if another thread closes the handle right
  // afterwards.
  return it->second;
}

void unique_handle::reset(HANDLE h) noexcept {
  // The new handle is stored before the old one is closed. In a self-move release() has already
  // emptied the member, so nothing is closed and the handle is put back.
  HANDLE old = std::exchange(handle_, h);
  if (old != nullptr && old != INVALID_HANDLE_VALUE) CloseHandle(old);
}

}  // namespace tess

BOOL CloseHandle(HANDLE h) noexcept {
  std::shared_ptr<tess::kernel_object> object;  // destroyed outside the table lock
  auto& t = tess::table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == t.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Moving the reference out keeps erase() from running the object's destructor under the mutex.
  // `object` is declared before the guard, so it is destroyed after the unlock.
  object = std::move(it->second);
  t.objects.erase(it);
  return TRUE;
}

HANDLE GetCurrentProcess() noexcept { return tess::current_process_pseudo; }

BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target,
                     DWORD /*desired_access*/, BOOL /*inherit*/, DWORD options) noexcept {
  if (source_process != tess::current_process_pseudo || target_process != tess::current_process_pseudo ||
      target == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<tess::kernel_object> object;
  if (source == tess::current_process_pseudo) {
    // The pseudo handle has no table entry, so an object for the own process is opened to give the
    // copy something to refer to.
    object = tess::detail::process_object::open(getpid(), false);
    if (!object) return FALSE;
  } else {
    object = tess::object_from_handle(source);
    if (!object) return FALSE;
  }
  // Both handles now share one object, and with it its signal state. The source is closed only
  // after this succeeded, so a failed duplication leaves it open.
  HANDLE copy = tess::register_handle(std::move(object));
  if (copy == nullptr) return FALSE;
  if ((options & DUPLICATE_CLOSE_SOURCE) && source != tess::current_process_pseudo) CloseHandle(source);
  *target = copy;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) noexcept {
  return WaitForMultipleObjects(1, &h, FALSE, milliseconds);
}

DWORD WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL /*alertable*/) noexcept {
  return WaitForSingleObject(h, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) noexcept {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<tess::kernel_object>> objects;
  // Reserving up front means the push_back calls below never allocate, so no exception can escape
  // this noexcept function from them.
  if (!tess::translate_to_last_error([&] { objects.reserve(count); })) return WAIT_FAILED;
  for (DWORD i = 0; i < count; ++i) {
    auto object = tess::object_from_handle(handles[i]);
    if (!object || object->wait_fd() < 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // The held references keep each descriptor's owner alive for the whole wait, even if a handle
    // is closed meanwhile.
    objects.push_back(std::move(object));
  }
  if (!wait_all) return tess::detail::wait_any(objects, milliseconds);
  const auto start = tess::detail::steady_ms();
  for (const auto& object : objects) {
    // One start time serves all objects: with 1000 ms and the first taken after 300, the second
    // gets at most 700. A negative result means no limit and is turned back into INFINITE.
    const int left = tess::detail::remaining_ms(milliseconds, start);
    const DWORD r = tess::detail::wait_any({&object, 1}, left < 0 ? INFINITE : static_cast<DWORD>(left));
    if (r != WAIT_OBJECT_0) return r;
  }
  return WAIT_OBJECT_0;
}
