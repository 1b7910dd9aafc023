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
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/environment.hpp"
#include "platform/base/last_error_translation.hpp"
#include "platform/base/security.hpp"
#include "platform/base/test_switches.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/user_folders.hpp"
#include "platform/base/utf.hpp"

namespace tess {
namespace {

// Lock files open to everyone sit in the system's own sticky folder, whose owner is root: nobody
// can remove or replace a file that another user made there.
constexpr const char* default_shared_folder = "/dev/shm";
constexpr const char* shared_file_prefix = "tessaline-mutex.";
// A user's own lock files: Local names as they are, Global ones after this prefix (a Local name
// has no backslash, so the two never meet), or after the second one where the file system takes
// no backslash in a name (FAT).
constexpr const char* own_global_prefix = "Global\\";
constexpr const char* own_global_plain_prefix = "Global~";
constexpr const char* own_folder_name = "mutexes";
// Tests put the shared files of their programs elsewhere with this variable.
constexpr const char* shared_folder_variable = "TESS_GLOBAL_MUTEX_FOLDER";
// A waiter tries to take a held mutex this often.
constexpr long poll_interval_ns = 5'000'000;

std::mutex folders_lock;
std::string shared_folder_override;
std::string own_folder_override;

// A mutex name without its prefix.
struct mutex_name {
  std::string text;
  bool global = false;
};

// False (ERROR_INVALID_NAME) for a name that could leave its folder or is too long.
bool parse_name(std::u16string_view name, mutex_name& parsed) {
  parsed.global = name.starts_with(u"Global\\");
  if (parsed.global)
    name.remove_prefix(7);
  else if (name.starts_with(u"Local\\"))
    name.remove_prefix(6);
  SetLastError(ERROR_INVALID_NAME);
  if (name.empty() || name.size() > 200 || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == 0) return false;
  parsed.text = utf16_to_utf8(name);
  return parsed.text.size() + std::char_traits<char>::length(shared_file_prefix) <= NAME_MAX;
}

std::string shared_folder() {
  std::lock_guard lock(folders_lock);
  if (!shared_folder_override.empty()) return shared_folder_override;
  if (const auto chosen = test_switch(shared_folder_variable); chosen && chosen->starts_with('/'))
    return *chosen;
  return default_shared_folder;
}

// The user's own folder: "tessaline/mutexes" in the user's configuration folder, beside the
// user's registry, whatever runtime or temporary folder a process has; its parents are made when
// `make`.
std::string own_folder_path(bool make) {
  {
    std::lock_guard lock(folders_lock);
    if (!own_folder_override.empty()) return own_folder_override;
  }
  const auto config = xdg_base_folder("XDG_CONFIG_HOME", ".config");
  if (!config) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  const std::filesystem::path folder = *config / "tessaline" / own_folder_name;
  if (make) {
    std::error_code ignored;  // a parent that cannot be made fails the folder's own check
    std::filesystem::create_directories(folder.parent_path(), ignored);
  }
  return folder.string();
}

// A missing folder is made when `create`. The shared folder must be a sticky one of root's (or
// our own); the user's folder must be a real folder of this user that nobody else may enter.
bool ensure_folder(const std::string& folder, bool shared, bool create) {
  if (folder.empty()) return false;
  const mode_t mode = shared ? 01777 : 0700;
  struct stat info {};
  // The user's folder may go with another handle's last file at any time: made again.
  for (int attempt = 0;; ++attempt) {
    if (create && ::mkdir(folder.c_str(), mode) == 0) {
      ::chmod(folder.c_str(), mode);  // the umask may have cleared bits
    } else if (create && errno != EEXIST) {
      SetLastError(win32_error_from_errno(errno));
      return false;
    }
    if (::lstat(folder.c_str(), &info) == 0) break;
    if (!create || errno != ENOENT || attempt == 8) {
      SetLastError(errno == ENOENT && !create ? ERROR_FILE_NOT_FOUND : win32_error_from_errno(errno));
      return false;
    }
  }
  const uid_t self = ::geteuid();
  const bool usable = S_ISDIR(info.st_mode) &&
                      (shared ? (info.st_mode & S_ISVTX) != 0 && (info.st_uid == 0 || info.st_uid == self)
                              : info.st_uid == self && (info.st_mode & 077) == 0);
  if (!usable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

int make_tick_timer() {
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer < 0) return -1;
  itimerspec period{};
  period.it_interval.tv_nsec = poll_interval_ns;
  period.it_value.tv_nsec = 1;  // the first attempt at once
  ::timerfd_settime(timer, 0, &period, nullptr);
  return timer;
}

// The shared lock of a lock file without waiting for it: a file that someone outside these rules
// holds exclusively for an instant gets a few short retries; false (EWOULDBLOCK) when it stays
// held exclusively.
bool take_shared_lock(int fd) {
  constexpr int attempts = 20;
  for (int attempt = 0;; ++attempt) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK || attempt + 1 == attempts) return false;
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// The guard of a lock file: a write lock of its second byte, held while a caller looks whether
// anyone holds the file and takes its own hold, so that of callers at the same instant exactly
// one finds the file unheld. A caller of this user waits for it (only this user's processes can
// lock the user's own files, each for an instant); on a file open to everyone a few short
// retries pass another caller's guard, and one that stays held (false) counts as held.
bool take_guard(int fd, bool everyone) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 1;
  range.l_len = 1;
  if (!everyone) {
    while (::fcntl(fd, F_OFD_SETLKW, &range) != 0)
      if (errno != EINTR) return false;
    return true;
  }
  constexpr int attempts = 200;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

void release_guard(int fd) {
  struct flock range {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 1;
  range.l_len = 1;
  ::fcntl(fd, F_OFD_SETLK, &range);
}

// Whether the open file `fd` is still the file at `path` (its last holder may have removed it).
bool is_at_path(int fd, const std::string& path) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Closes a lock file of the user's own folder (`path`), removing it when no other handle holds
// it: under its guard, so that an opener that got the file before finds it gone and opens anew.
// The folder goes with its last file (rmdir fails while others are there; an opener makes it
// again).
void close_own_lock_file(unique_fd& fd, const std::string& path) {
  if (fd && !path.empty() && take_guard(fd.get(), false) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
      is_at_path(fd.get(), path) && ::unlink(path.c_str()) == 0)
    ::rmdir(std::filesystem::path(path).parent_path().c_str());
  fd.reset();  // drops the guard and the locks
}

// Signalled (for waits) on every tick of a timer; taking it means taking the ownership lock of
// each of its files (a Global name open to everyone has the shared file and the user's own one).
// Unnamed mutexes have no file and own an anonymous one.
class mutex_object final : public kernel_object {
 public:
  // A path names a lock file of the user's own folder, which goes when its last handle closes.
  mutex_object(unique_fd file, std::string file_path, unique_fd extra, std::string extra_path,
               unique_fd timer) noexcept
      : file_(std::move(file)),
        extra_(std::move(extra)),
        timer_(std::move(timer)),
        file_path_(std::move(file_path)),
        extra_path_(std::move(extra_path)) {}
  ~mutex_object() override {
    close_own_lock_file(file_, file_path_);
    close_own_lock_file(extra_, extra_path_);
  }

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
    if (!set_ownership(file_, F_WRLCK)) return false;
    if (!set_ownership(extra_, F_WRLCK)) {
      set_ownership(file_, F_UNLCK);
      return false;
    }
    owner_ = self;
    count_ = 1;
    return true;
  }

  bool release() noexcept {
    std::lock_guard lock(state_lock_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--count_ == 0) {
      set_ownership(extra_, F_UNLCK);
      set_ownership(file_, F_UNLCK);
    }
    return true;
  }

 private:
  // The first byte of a file, locked by this open file; nothing to do without a file.
  static bool set_ownership(const unique_fd& file, short type) noexcept {
    if (!file) return true;
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return ::fcntl(file.get(), F_OFD_SETLK, &range) == 0;
  }

  unique_fd file_;   // closing it drops the shared lock and any ownership lock
  unique_fd extra_;  // the user's own file beside the shared one, or none
  unique_fd timer_;
  std::string file_path_, extra_path_;
  std::mutex state_lock_;
  std::thread::id owner_;
  unsigned count_ = 0;
};

// An open lock file; its guard, when `guarded`, is released with it or by release().
struct lock_file {
  unique_fd fd;
  bool guarded = false;

  lock_file() = default;
  lock_file(lock_file&&) = default;
  lock_file& operator=(lock_file&&) = default;
  ~lock_file() { release(); }
  void release() {
    if (guarded && fd) release_guard(fd.get());
    guarded = false;
  }
  explicit operator bool() const { return bool(fd); }
};

// Opens a lock file (creating it when `create`) and, under its guard, takes the shared lock that
// marks the mutex as existing; `existed` tells whether another handle held it already. The guard
// stays taken when `keep_guard`. A file open to everyone (0666) may be another user's; one of the
// caller's alone (0600) must be the caller's. Another user's file in the shared folder is opened
// without O_CREAT (which the kernel may refuse there).
lock_file open_lock_file(const std::string& path, bool everyone, bool create, bool& existed,
                         bool keep_guard = false) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  const mode_t mode = everyone ? 0666 : 0600;
  // A file that its last holder removed between our open and our guard is opened again.
  for (int reopen = 0; reopen < 1000; ++reopen) {
    lock_file file;
    unique_fd& fd = file.fd;
    bool made = false;
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
      fd.reset(::open(path.c_str(), flags));
      if (fd || errno != ENOENT || !create) break;
      fd.reset(::open(path.c_str(), flags | O_CREAT | O_EXCL, mode));
      made = bool(fd);
      if (!fd && errno == ENOENT && !everyone) {
        // The user's own folder went with the last file of another handle: made again.
        if (!ensure_folder(std::filesystem::path(path).parent_path().string(), false, true)) return {};
        continue;
      }
      if (!fd && errno != EEXIST) break;
    }
    if (!fd) {
      SetLastError(errno == ENOENT  ? ERROR_FILE_NOT_FOUND
                   : errno == ELOOP ? ERROR_ACCESS_DENIED
                                    : win32_error_from_errno(errno));
      return {};
    }
    // A regular file with no other name (a hard link could point anywhere); one of the caller's
    // alone must be the caller's, and another user's one must be open to everyone.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink > 1 ||
        (info.st_uid != ::geteuid() && (!everyone || (info.st_mode & 0666) != 0666))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return {};
    }
    if (made) ::fchmod(fd.get(), mode);  // the umask may have cleared bits
    file.guarded = take_guard(fd.get(), everyone);
    if (file.guarded && !is_at_path(fd.get(), path)) continue;
    // Nobody else holds it when an exclusive lock can be had; then keep it shared like the others
    // (under the guard, no other caller looks in between). No lock is waited for: only a process
    // outside these rules holds one exclusively for longer than an instant, and such a file counts
    // as held (this handle then holds no shared lock of it).
    existed = !file.guarded || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
    if (!take_shared_lock(fd.get())) {
      if (errno != EWOULDBLOCK) {
        SetLastError(win32_error_from_errno(errno));
        return {};
      }
      existed = true;
    }
    if (!keep_guard) file.release();
    return file;
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return {};
}

// A lock file that another handle holds, or nothing (ERROR_FILE_NOT_FOUND when it is missing or
// nobody holds it).
lock_file held_lock_file(const std::string& path, bool shared, bool keep_guard = false) {
  bool held = false;
  lock_file file = open_lock_file(path, shared, false, held, keep_guard);
  if (file && !held) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
  }
  return file;
}

// The first byte of the user's own file of a Global name tells what its object is: "S" for one
// open to everyone (the shared folder's file of the name belongs to it), nothing for one of the
// user's alone. Its maker writes it under the file's guard, and an opener reads it there.
constexpr char open_object_mark = 'S';

bool marks_open_object(int fd) {
  char mark = 0;
  return ::pread(fd, &mark, 1, 0) == 1 && mark == open_object_mark;
}

void mark_object(int fd, bool open_object) {
  if (open_object)
    (void)!::pwrite(fd, &open_object_mark, 1, 0);
  else
    (void)!::ftruncate(fd, 0);
}

// The lock files of a Global name. One made with the default security is its maker's alone, as
// such an object is: the file of the maker's own folder, where nobody else can make a name, so
// other users neither see nor block it, and no other user's file is looked at. One made open to
// everyone is the shared folder's file, one for all users, and the maker's own file beside it:
// what another user does to the shared name (a lock held, a link, a pipe or a folder put there)
// never hides it from its maker's user. Whoever reaches an open object through the user's own
// file holds its shared file too, so all its handles meet at that file. A call takes a held
// object of the caller's own first (under that file's guard), then a held open one of any user.
struct global_files {
  unique_fd main;
  unique_fd extra;                    // the user's own file beside a shared one
  std::string main_path, extra_path;  // of the user's own file, where it is one of them
};

global_files open_global(const std::string& name, bool create, bool everyone, bool& existed) {
  global_files files;
  const std::string own_folder = own_folder_path(create);
  const bool own_usable = ensure_folder(own_folder, false, create);
  const std::string shared = shared_folder() + "/" + shared_file_prefix + name;
  std::string own_path;
  bool own_existed = false;
  lock_file own;
  for (const char* prefix : {own_global_prefix, own_global_plain_prefix}) {
    own_path = own_folder + "/" + prefix + name;
    errno = 0;
    own = own_usable ? open_lock_file(own_path, false, create, own_existed, true) : lock_file();
    // The first name is the one for every file system that takes it: refused (FAT drivers say
    // "invalid", "not permitted", "not found", or "exists" but cannot open it), the second.
    if (own || !own_usable || (errno != EINVAL && errno != EPERM && errno != ENOENT && errno != EEXIST))
      break;
  }
  const DWORD own_error = GetLastError();
  if (own && own_existed) {
    // The user's object: its shared file too when it is open to everyone (and still usable).
    existed = true;
    lock_file open_file;
    if (marks_open_object(own.fd.get()) && ensure_folder(shared_folder(), true, false))
      open_file = held_lock_file(shared, true);
    own.release();
    if (open_file) {
      files.main = std::move(open_file.fd);
      files.extra = std::move(own.fd);
      files.extra_path = own_path;
    } else {
      files.main = std::move(own.fd);
      files.main_path = own_path;
    }
    return files;
  }
  if (!create) {
    own.release();
    close_own_lock_file(own.fd, own_path);  // a leftover file nobody holds
    if (ensure_folder(shared_folder(), true, false))
      if (lock_file open_file = held_lock_file(shared, true)) {
        files.main = std::move(open_file.fd);
        existed = true;
      }
    return files;
  }
  if (!everyone) {
    if (own) mark_object(own.fd.get(), false);
    own.release();
    files.main = std::move(own.fd);
    files.main_path = own_path;
    return files;
  }
  bool shared_existed = false;
  lock_file open_file = ensure_folder(shared_folder(), true, true)
                            ? open_lock_file(shared, true, true, shared_existed)
                            : lock_file();
  if (!open_file && !own && own_usable) SetLastError(own_error);
  if (own) mark_object(own.fd.get(), true);
  own.release();
  existed = shared_existed;
  if (open_file) {
    files.main = std::move(open_file.fd);
    files.extra = std::move(own.fd);
    files.extra_path = own_path;
  } else {
    files.main = std::move(own.fd);  // the shared name is unusable: the user's own object serves
    files.main_path = own_path;
  }
  return files;
}

HANDLE open_mutex(LPCWSTR name, bool create, bool initial_owner, bool everyone) noexcept {
  return translate_to_last_error(
      [&]() -> HANDLE {
        unique_fd fd, extra;
        std::string path, extra_path;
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
          mutex_name parsed;
          if (!parse_name(std::u16string_view(name), parsed)) return nullptr;
          if (parsed.global) {
            auto files = open_global(parsed.text, create, everyone, existed);
            fd = std::move(files.main);
            extra = std::move(files.extra);
            path = std::move(files.main_path);
            extra_path = std::move(files.extra_path);
          } else if (const std::string folder = own_folder_path(create);
                     ensure_folder(folder, false, create)) {
            path = folder + "/" + parsed.text;
            fd = std::move(open_lock_file(path, false, create, existed).fd);
          }
          if (!fd) return nullptr;
          if (!create && !existed) {  // a leftover file of a mutex that nobody holds any more
            close_own_lock_file(fd, path);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
          }
        }
        unique_fd timer(make_tick_timer());
        if (!timer) {
          SetLastError(win32_error_from_errno(errno));
          return nullptr;
        }
        auto object = std::make_shared<mutex_object>(std::move(fd), std::move(path), std::move(extra),
                                                     std::move(extra_path), std::move(timer));
        if (initial_owner && !existed) object->try_own();
        HANDLE h = register_handle(object);
        if (h != nullptr) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return h;
      },
      nullptr);
}

}  // namespace

void set_mutex_folders_for_testing(const char* shared_folder, const char* own_folder) noexcept {
  std::lock_guard lock(folders_lock);
  shared_folder_override = shared_folder ? shared_folder : "";
  own_folder_override = own_folder ? own_folder : "";
}

std::filesystem::path own_mutex_folder_path() { return own_folder_path(false); }

std::u16string folder_mutex_name(std::u16string_view name, const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%llx.%llx", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  return std::u16string(name) + utf8_to_utf16(suffix);
}

bool is_global_mutex_file(const std::filesystem::path& file, std::u16string_view name) {
  mutex_name parsed;
  if (!parse_name(name, parsed) || !parsed.global) return false;
  const std::string file_name = file.filename().string();
  return file_name == shared_file_prefix + parsed.text || file_name == own_global_prefix + parsed.text ||
         file_name == own_global_plain_prefix + parsed.text;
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
