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
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  fd_.reset(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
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
