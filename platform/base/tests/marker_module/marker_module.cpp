// A module that says it was loaded: "<its own path>.loaded" appears beside it. Tests name it as a
// user's provider module in a user's configuration.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

void mark_loaded() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&mark_loaded), &info) == 0 || info.dli_fname == nullptr) return;
  const std::string marker = std::string(info.dli_fname) + ".loaded";
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

[[maybe_unused]] const bool marked = (mark_loaded(), true);

}  // namespace
