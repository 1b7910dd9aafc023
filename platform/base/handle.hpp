// Kernel object handles: the process-wide handle table, waits on handles and an owning handle class.
#pragma once

#include <memory>
#include <utility>

#include "platform/base/api.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;

constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;
// The access right to wait on an object, shared by every kind of handle.
constexpr DWORD SYNCHRONIZE = 0x00100000;

namespace tess {

// An object that a HANDLE refers to. Waitable objects expose a descriptor that polls readable
// while the object is signalled, so waits and the thread pool can watch any of them with poll().
class kernel_object {
 public:
  virtual ~kernel_object() = default;
  // Descriptor that is readable while signalled, or -1 when the object cannot be waited on.
  virtual int wait_fd() const noexcept { return -1; }
  // Called once wait_fd() polled readable; takes the signal where waiting consumes it (auto-reset
  // events) and returns false when another waiter took it first.
  virtual bool acquire() noexcept { return true; }
};

// Enters an object into the handle table; returns nullptr (ERROR_NOT_ENOUGH_MEMORY) on failure.
HANDLE register_handle(std::shared_ptr<kernel_object> object) noexcept;
// The object behind a handle, or null (last error ERROR_INVALID_HANDLE) for an unknown handle.
std::shared_ptr<kernel_object> object_from_handle(HANDLE h) noexcept;

template <class T>
std::shared_ptr<T> object_from_handle_as(HANDLE h) noexcept {
  auto object = std::dynamic_pointer_cast<T>(object_from_handle(h));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Owns one handle and closes it at the end of its scope.
class unique_handle {
 public:
  unique_handle() noexcept = default;
  explicit unique_handle(HANDLE h) noexcept : handle_(h) {}
  unique_handle(unique_handle&& other) noexcept : handle_(other.release()) {}
  unique_handle& operator=(unique_handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~unique_handle() { reset(); }

  HANDLE get() const noexcept { return handle_; }
  HANDLE release() noexcept { return std::exchange(handle_, nullptr); }
  void reset(HANDLE h = nullptr) noexcept;
  explicit operator bool() const noexcept { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace tess

BOOL CloseHandle(HANDLE h) noexcept;
// Pseudo handle of the calling process; DuplicateHandle turns it into a real, waitable handle.
HANDLE GetCurrentProcess() noexcept;
// Duplicates within this process only (source and target process: GetCurrentProcess()).
BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target,
                     DWORD desired_access, BOOL inherit, DWORD options) noexcept;

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) noexcept;
DWORD WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL alertable) noexcept;
// With wait_all the objects are taken one after another, not atomically.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) noexcept;

TESS_API_END
