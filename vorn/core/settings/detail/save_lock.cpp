#include "vorn/core/settings/detail/save_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/base/hresult.hpp"

namespace vorn::settings::detail {

save_lock::save_lock(const std::filesystem::path& file, std::chrono::milliseconds timeout, mode m) {
  if (file.empty()) return;  // no folder of the user's to save in: nothing to take turns with
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  fd_.reset(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  // A link where the lock belongs is never followed: whoever planted it chose where it leads.
  if (!fd_ && errno == ELOOP)
    throw std::system_error(int(ERROR_ACCESS_DENIED), std::system_category(),
                            "the settings' lock file is a link");
  // Where no lock file can be made (a read-only configuration folder), no other process can
  // save there either; a portable settings file still saves.
  if (!fd_) return;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (::flock(fd_.get(), (m == saving ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      fd_.reset();
      throw std::system_error(
          int(err == EWOULDBLOCK ? ERROR_TIMEOUT : win32_error_from_errno(err)), std::system_category(),
          m == saving ? "another process is saving the settings"
                      : "another process is saving the settings; they cannot be read now");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

save_lock::~save_lock() = default;

}  // namespace vorn::settings::detail
