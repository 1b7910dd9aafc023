#include "vuvurizo/serial/open_error.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vuvurizo {
namespace fs = std::filesystem;

std::string find_port_holder(const std::string& device_path) {
  std::error_code ec;
  fs::path device = fs::canonical(device_path, ec);
  if (ec) return {};
  const std::string own = std::to_string(getpid());
  for (const auto& process :
       fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied, ec)) {
    std::string pid = process.path().filename();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == own) continue;
    std::error_code fd_ec;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      if (fs::read_symlink(fd.path(), link_ec) != device || link_ec) continue;
      std::string name;
      std::ifstream(process.path() / "comm") >> name;
      return (name.empty() ? std::string("a program") : name) + " (process " + pid + ")";
    }
  }
  return {};
}

open_error describe_open_error(const std::string& device_path, int error_number) {
  switch (error_number) {
    case EBUSY:
    case EWOULDBLOCK: {
      std::string holder = find_port_holder(device_path);
      if (holder.empty())
        return {open_failure::busy, device_path + " is in use by another program or session."};
      return {open_failure::busy, device_path + " is in use by " + holder + "."};
    }
    case EACCES:
    case EPERM: {
      struct stat info {};
      std::string group;
      if (stat(device_path.c_str(), &info) == 0)
        if (const struct group* entry = getgrgid(info.st_gid)) group = entry->gr_name;
      if (group.empty() || group == "root")
        return {open_failure::permission_denied, "You have no permission to open " + device_path + "."};
      return {open_failure::permission_denied, "You have no permission to open " + device_path +
                                                   ". It belongs to the group \"" + group +
                                                   "\": add yourself with \"sudo usermod -aG " + group +
                                                   " $USER\", then log out and in again."};
    }
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return {open_failure::not_found, device_path + " does not exist (the device may have been removed)."};
    case ENOTTY:
      return {open_failure::not_a_port, device_path + " is not a serial port."};
    default:
      return {open_failure::other, "Cannot open " + device_path + ": " + std::strerror(error_number) + "."};
  }
}

}  // namespace vuvurizo
