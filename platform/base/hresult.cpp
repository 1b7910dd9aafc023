/*
 * Keeps one last-error value per thread and translates errno numbers into Win32 codes, so that a
 * failed system call can be reported through SetLastError.
 */
#include "platform/base/hresult.hpp"

#include <cerrno>

namespace {
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

DWORD GetLastError() noexcept { return t_last_error; }
void SetLastError(DWORD error) noexcept { t_last_error = error; }

// The mapping can't be reversed: EACCES, EPERM and EROFS, for example, all become
// ERROR_ACCESS_DENIED.
DWORD win32_error_from_errno(int err) noexcept {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    case ECANCELED:
      return ERROR_OPERATION_ABORTED;
    case EIO:
      return ERROR_WRITE_FAULT;
    case EISDIR:
      return ERROR_DIRECTORY;
    // An errno without a case of its own, such as EAGAIN, still gives a nonzero code, so a failure
    // doesn't turn into ERROR_SUCCESS.
    default:
      return ERROR_INVALID_FUNCTION;
  }
}
