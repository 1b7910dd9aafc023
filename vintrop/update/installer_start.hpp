// Handing the program over to a downloaded installer: the installer is started with
// "--wait-process N", where N is the number under which it inherits a pidfd of this process, so
// that it can wait for this program to end.
#pragma once

#include <filesystem>

namespace vintrop::update {

// Makes the checked installer executable and starts it; throws installer_error (with the reason)
// when this process's pidfd cannot be made or the installer cannot be started.
void start_installer(const std::filesystem::path& installer);

}  // namespace vintrop::update
