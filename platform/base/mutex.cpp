#include "platform/base/mutex.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/environment.hpp"
#include "platform/base/last_error_translation.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"

namespace tess {
namespace {

constexpr const char* default_global_folder = "/dev/shm/tessaline-mutexes";
constexpr const char* local_folder_name = "tessaline-mutexes";
// A waiter tries to take a held mutex this often.
constexpr long poll_interval_ns = 5'000'000;

std::mutex folders_lock;
std::string global_folder_override;
std::string local_folder_override;

struct lock_file_place {
  std::string folder;
  mode_t folder_mode;
  mode_t file_mode;
};

// The folder and modes for a name, and the name without its prefix; false for an unusable name.
bool place_of(std::u16string_view name, lock_file_place& place, std::string& file_name) {
  const bool global = name.starts_with(u"Global\\");
  if (global)
    name.remove_prefix(7);
  else if (name.starts_with(u"Local\\"))
    name.remove_prefix(6);
  if (name.empty() || name.size() > 200 || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == 0) return false;
  file_name = utf16_to_utf8(name);
  std::lock_guard lock(folders_lock);
  if (global) {
    place = {global_folder_override.empty() ? default_global_folder : global_folder_override, 01777, 0666};
  } else if (!local_folder_override.empty()) {
    place = {local_folder_override, 0700, 0600};
  } else {
    const auto runtime = get_environment_variable("XDG_RUNTIME_DIR");
    if (!runtime || !runtime->starts_with('/')) return false;
    place = {*runtime + "/" + local_folder_name, 0700, 0600};
  }
  return true;
}

// The folder, made with its mode when missing; an existing one must be a real folder (not a
// link) and, for the shared folder, sticky so that nobody removes another user's files.
bool ensure_folder(const lock_file_place& place) {
  if (::mkdir(place.folder.c_str(), place.folder_mode) == 0) {
    ::chmod(place.folder.c_str(), place.folder_mode);  // the umask may have cleared bits
  } else if (errno != EEXIST) {
    SetLastError(win32_error_from_errno(errno));
    return false;
  }
  struct stat info {};
  if (::lstat(place.folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      ((place.folder_mode & S_ISVTX) && !(info.st_mode & S_ISVTX)) ||
      (!(place.folder_mode & S_ISVTX) && info.st_uid != ::getuid())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// Signalled (for waits) on every tick of a timer; taking it means taking the file's ownership
// lock. Unnamed mutexes have no file and own an anonymous one.
class mutex_object final : public kernel_object {
 public:
  mutex_object(unique_fd file, unique_fd timer) noexcept : file_(std::move(file)), timer_(std::move(timer)) {}

  int wait_fd() const noexcept override { return timer_.get(); }
  bool acquire() noexcept override {
    std::uint64_t ticks = 0;
    (void)!::read(timer_.get(), &ticks, sizeof ticks);
    return try_own();
  }

  bool try_own() noexcept {
    std::lock_guard lock(state_lock_);
    const auto self = std::this_thread::get_id();
    if (count_ > 0 && owner_ == self) {
      ++count_;
      return true;
    }
    if (count_ > 0) return false;
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    if (::fcntl(file_.get(), F_OFD_SETLK, &range) != 0) return false;
    owner_ = self;
    count_ = 1;
    return true;
  }

  bool release() noexcept {
    std::lock_guard lock(state_lock_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--count_ == 0) {
      struct flock range {};
      range.l_type = F_UNLCK;
      range.l_whence = SEEK_SET;
      range.l_start = 0;
      range.l_len = 1;
      ::fcntl(file_.get(), F_OFD_SETLK, &range);
    }
    return true;
  }

 private:
  unique_fd file_;  // closing it drops the shared lock and any ownership lock
  unique_fd timer_;
  std::mutex state_lock_;
  std::thread::id owner_;
  unsigned count_ = 0;
};

int make_tick_timer() {
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer < 0) return -1;
  itimerspec period{};
  period.it_interval.tv_nsec = poll_interval_ns;
  period.it_value.tv_nsec = 1;  // the first attempt at once
  ::timerfd_settime(timer, 0, &period, nullptr);
  return timer;
}

// Opens the lock file of a name (creating it when `create`) and takes the shared lock that marks
// the mutex as existing; `existed` tells whether another handle held it already.
unique_fd open_lock_file(const std::string& path, mode_t mode, bool create, bool& existed) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
  unique_fd fd(::open(path.c_str(), flags, mode));
  if (!fd) {
    SetLastError(errno == ENOENT  ? ERROR_FILE_NOT_FOUND
                 : errno == ELOOP ? ERROR_ACCESS_DENIED
                                  : win32_error_from_errno(errno));
    return {};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  if (info.st_uid == ::getuid()) ::fchmod(fd.get(), mode);  // the umask may have cleared bits
  // Nobody else holds it when an exclusive lock can be had; then keep it shared like the others.
  existed = ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
  if (::flock(fd.get(), LOCK_SH) != 0) {
    SetLastError(win32_error_from_errno(errno));
    return {};
  }
  return fd;
}

HANDLE open_mutex(LPCWSTR name, bool create, bool initial_owner) noexcept {
  return translate_to_last_error(
      [&]() -> HANDLE {
        unique_fd fd;
        bool existed = false;
        if (name == nullptr) {
          if (!create) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
          }
          fd.reset(::memfd_create("tessaline-mutex", MFD_CLOEXEC));
          if (!fd) {
            SetLastError(win32_error_from_errno(errno));
            return nullptr;
          }
        } else {
          lock_file_place place;
          std::string file_name;
          if (!place_of(std::u16string_view(name), place, file_name)) {
            SetLastError(ERROR_INVALID_NAME);
            return nullptr;
          }
          if (create && !ensure_folder(place)) return nullptr;
          fd = open_lock_file(place.folder + "/" + file_name, place.file_mode, create, existed);
          if (!fd) return nullptr;
          if (!create && !existed) {  // a leftover file of a mutex that nobody holds any more
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
          }
        }
        unique_fd timer(make_tick_timer());
        if (!timer) {
          SetLastError(win32_error_from_errno(errno));
          return nullptr;
        }
        auto object = std::make_shared<mutex_object>(std::move(fd), std::move(timer));
        if (initial_owner && !existed) object->try_own();
        HANDLE h = register_handle(object);
        if (h != nullptr) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return h;
      },
      nullptr);
}

}  // namespace

void set_mutex_folders_for_testing(const char* global_folder, const char* local_folder) noexcept {
  std::lock_guard lock(folders_lock);
  global_folder_override = global_folder ? global_folder : "";
  local_folder_override = local_folder ? local_folder : "";
}

}  // namespace tess

HANDLE CreateMutexW(SECURITY_ATTRIBUTES*, BOOL initial_owner, LPCWSTR name) noexcept {
  return tess::open_mutex(name, true, initial_owner != FALSE);
}

HANDLE CreateMutexExW(SECURITY_ATTRIBUTES*, LPCWSTR name, DWORD flags, DWORD) noexcept {
  return tess::open_mutex(name, true, (flags & CREATE_MUTEX_INITIAL_OWNER) != 0);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) noexcept {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return tess::open_mutex(name, false, false);
}

BOOL ReleaseMutex(HANDLE mutex) noexcept {
  auto object = tess::object_from_handle_as<tess::mutex_object>(mutex);
  if (!object) return FALSE;
  if (!object->release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}
