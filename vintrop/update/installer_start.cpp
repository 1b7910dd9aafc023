/*
 * Makes a downloaded installer executable and spawns it with a descriptor of the running process.
 * Each step that fails throws installer_error with the system's reason.
 */
#include "vintrop/update/installer_start.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/process.hpp"
#include "platform/base/unique_fd.hpp"
#include "vintrop/update/installer_download.hpp"

namespace vintrop::update {
namespace {}  // namespace

void start_installer(const std::filesystem::path& installer) {
  std::error_code error;
  // Only this user can enter the folder it lies in.
  std::filesystem::permissions(installer, std::filesystem::perms::owner_all, error);
  if (error)
    throw installer_error(E_ACCESSDENIED, "The installer could not be made executable: " + error.message());

  // A pidfd refers to the process itself, so a reused process number cannot mislead the installer.
  // It is created close-on-exec, which is why it is listed for inheritance below.
  const tess::unique_fd self(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)));
  if (!self)
    throw installer_error(
        E_FAIL, std::string("This program's process descriptor could not be made: ") + std::strerror(errno));
  // The installer inherits the descriptor under the same number.
  tess::spawn_options options;
  // If the descriptor is 7, the installer gets "--wait-process 7".
  options.argv = {installer.string(), "--wait-process", std::to_string(self.get())};
  options.inherited_fds = {{self.get(), self.get()}};
  const tess::unique_handle process(tess::spawn_process(options));
  if (!process) {
    // Read first, before building the message can change it.
    const DWORD code = GetLastError();
    throw installer_error(HRESULT_FROM_WIN32(code),
                          "The installer could not be started (error " + std::to_string(code) + ").");
  }
}

}  // namespace vintrop::update
