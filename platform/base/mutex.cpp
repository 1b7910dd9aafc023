#include "platform/base/mutex.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/environment.hpp"
#include "platform/base/last_error_translation.hpp"
#include "platform/base/private_folder.hpp"
#include "platform/base/security.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"

namespace tess {
namespace {

// Global lock files sit in the system's own sticky folder, whose owner is root: nobody can remove
// or replace a file that another user made there.
constexpr const char* default_global_folder = "/dev/shm";
constexpr const char* global_file_prefix = "tessaline-mutex.";
constexpr const char* local_folder_name = "tessaline-mutexes";
// Tests put the Global files of their programs elsewhere with this variable.
constexpr const char* global_folder_variable = "TESS_GLOBAL_MUTEX_FOLDER";
// A waiter tries to take a held mutex this often.
constexpr long poll_interval_ns = 5'000'000;

std::mutex folders_lock;
std::string global_folder_override;
std::string local_folder_override;

struct lock_file_place {
  std::string folder;
  bool global = false;
};

// The user's own folder for names without "Global\": under $XDG_RUNTIME_DIR, else in the
// private temporary folder (which is checked to be this user's alone).
bool local_folder(std::string& folder) {
  if (const auto runtime = get_environment_variable("XDG_RUNTIME_DIR");
      runtime && runtime->starts_with('/')) {
    folder = *runtime + "/" + local_folder_name;
    return true;
  }
  std::error_code ec;
  const auto fallback = private_temp_folder(ec);
  if (ec) return false;
  folder = (fallback / "mutexes").string();
  return true;
}

// The place and the lock file's name for a mutex name; false for an unusable name.
bool place_of(std::u16string_view name, lock_file_place& place, std::string& file_name) {
  place.global = name.starts_with(u"Global\\");
  if (place.global)
    name.remove_prefix(7);
  else if (name.starts_with(u"Local\\"))
    name.remove_prefix(6);
  if (name.empty() || name.size() > 200 || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == 0) return false;
  file_name = (place.global ? global_file_prefix : "") + utf16_to_utf8(name);
  if (file_name.size() > NAME_MAX) return false;
  std::lock_guard lock(folders_lock);
  if (place.global) {
    if (!global_folder_override.empty())
      place.folder = global_folder_override;
    else if (const auto chosen = get_environment_variable(global_folder_variable);
             chosen && chosen->starts_with('/'))
      place.folder = *chosen;
    else
      place.folder = default_global_folder;
  } else if (!local_folder_override.empty()) {
    place.folder = local_folder_override;
  } else if (!local_folder(place.folder)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// A missing folder is made when `create`. The shared folder must be a sticky one of root's (or
// our own); the user's folder must be a real folder of this user that nobody else may enter.
bool ensure_folder(const lock_file_place& place, bool create) {
  const mode_t mode = place.global ? 01777 : 0700;
  if (create && ::mkdir(place.folder.c_str(), mode) == 0) {
    ::chmod(place.folder.c_str(), mode);  // the umask may have cleared bits
  } else if (create && errno != EEXIST) {
    SetLastError(win32_error_from_errno(errno));
    return false;
  }
  struct stat info {};
  if (::lstat(place.folder.c_str(), &info) != 0) {
    SetLastError(errno == ENOENT && !create ? ERROR_FILE_NOT_FOUND : win32_error_from_errno(errno));
    return false;
  }
  const uid_t self = ::geteuid();
  const bool usable =
      S_ISDIR(info.st_mode) &&
      (place.global ? (info.st_mode & S_ISVTX) != 0 && (info.st_uid == 0 || info.st_uid == self)
                    : info.st_uid == self && (info.st_mode & 077) == 0);
  if (!usable) {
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

// Opens a lock file (creating it when `create`) and takes the shared lock that marks the mutex
// as existing; `existed` tells whether another handle held it already. A file open to everyone
// (0666) may be another user's; one of the caller's alone (0600) must be the caller's. Another
// user's file in the shared folder is opened without O_CREAT (which the kernel may refuse there).
unique_fd open_lock_file(const std::string& path, bool everyone, bool create, bool& existed) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  const mode_t mode = everyone ? 0666 : 0600;
  unique_fd fd;
  bool made = false;
  for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
    fd.reset(::open(path.c_str(), flags));
    if (fd || errno != ENOENT || !create) break;
    fd.reset(::open(path.c_str(), flags | O_CREAT | O_EXCL, mode));
    made = bool(fd);
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) {
    SetLastError(errno == ENOENT  ? ERROR_FILE_NOT_FOUND
                 : errno == ELOOP ? ERROR_ACCESS_DENIED
                                  : win32_error_from_errno(errno));
    return {};
  }
  // A regular file with no other name (a hard link could point anywhere); one of the caller's
  // alone must be the caller's.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
      (!everyone && info.st_uid != ::geteuid())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  if (made) ::fchmod(fd.get(), mode);  // the umask may have cleared bits
  // Nobody else holds it when an exclusive lock can be had; then keep it shared like the others.
  existed = ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
  if (::flock(fd.get(), LOCK_SH) != 0) {
    SetLastError(win32_error_from_errno(errno));
    return {};
  }
  return fd;
}

// The lock file of a named mutex. A Global one open to everyone is one file for all users; one
// made with the default security is its maker's alone, as such an object is: its file carries
// the maker's uid, so other users neither see nor block it. A held mutex of the name that is open
// to everyone is the one a caller without a descriptor gets, or opens.
unique_fd open_named(const lock_file_place& place, const std::string& file_name, bool create, bool everyone,
                     bool& existed) {
  const std::string path = place.folder + "/" + file_name;
  if (!place.global) return open_lock_file(path, false, create, existed);
  if (everyone) return open_lock_file(path, true, create, existed);
  bool held = false;
  if (unique_fd shared = open_lock_file(path, true, false, held); shared && held) {
    existed = true;
    return shared;
  }
  const std::string own = path + ".u" + std::to_string(::geteuid());
  if (own.size() - place.folder.size() - 1 > NAME_MAX) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  return open_lock_file(own, false, create, existed);
}

HANDLE open_mutex(LPCWSTR name, bool create, bool initial_owner, bool everyone) noexcept {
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
          SetLastError(ERROR_INVALID_NAME);
          if (!place_of(std::u16string_view(name), place, file_name)) return nullptr;
          if (!ensure_folder(place, create)) return nullptr;
          fd = open_named(place, file_name, create, everyone, existed);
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

HANDLE CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initial_owner, LPCWSTR name) noexcept {
  return tess::open_mutex(name, true, initial_owner != FALSE, tess::open_to_everyone(attributes));
}

HANDLE CreateMutexExW(SECURITY_ATTRIBUTES* attributes, LPCWSTR name, DWORD flags, DWORD) noexcept {
  return tess::open_mutex(name, true, (flags & CREATE_MUTEX_INITIAL_OWNER) != 0,
                          tess::open_to_everyone(attributes));
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) noexcept {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return tess::open_mutex(name, false, false, false);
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
