/*
 * Turns the errno of a failed open into a kind and a message, adding what the system can tell. For
 * a busy port describe_open_error has find_port_holder search the descriptors under /proc and
 * hands the result to busy_error; for denied access it looks up the group of the device node. A
 * lookup that finds nothing gives an empty string, which selects a plainer message.
 */
#include "vuvurizo/serial/open_error.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/base/proc_file.hpp"
#include "vuvurizo/serial/detail/shown_name.hpp"

namespace vuvurizo {
namespace fs = std::filesystem;

std::string find_port_holder(const std::string& device_path, int own_fd) {
  // Descriptors are matched by the file they reach (a character device by its number), not by
  // the text of their links: a node has other names, and no path is resolved on the way.
  struct stat node {};
  if (::stat(device_path.c_str(), &node) != 0) return {};
  auto reaches_node = [&](const fs::path& link) {
    struct stat target {};
    // stat follows the descriptor's link to the open file itself; a descriptor closed in the
    // meantime fails here and simply does not match.
    if (::stat(link.c_str(), &target) != 0) return false;
    if (S_ISCHR(node.st_mode)) return S_ISCHR(target.st_mode) && target.st_rdev == node.st_rdev;
    return target.st_dev == node.st_dev && target.st_ino == node.st_ino;
  };
  std::error_code ec;
  const std::string own = std::to_string(getpid());
  const std::string own_descriptor = std::to_string(own_fd);
  for (const auto& process :
       fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied, ec)) {
    std::string pid = process.path().filename();
    // Only the entries of /proc made up of digits are processes.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fd_ec;
    // When the directory cannot be opened, because the process has ended or belongs to another
    // user, `fd_ec` takes the error and the loop runs zero times.
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
      // Another session in this process may be the holder, so only the caller's own descriptor is
      // passed over. The default of -1 matches no entry.
      if (pid == own && fd.path().filename() == own_descriptor) continue;
      if (!reaches_node(fd.path())) continue;
      std::string comm = tess::read_proc_file(process.path() / "comm");
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      std::string name = detail::shown_name(comm);
      // The first match ends the search. The name is empty when comm could not be read or held
      // nothing that may be shown.
      return (name.empty() ? std::string("a program") : name) + " (process " + pid + ")";
    }
  }
  return {};
}

open_error busy_error(const std::string& device_path, const std::string& holder) {
  if (holder.empty()) return {open_failure::busy, device_path + " is in use by another program or session."};
  return {open_failure::busy, device_path + " is in use by " + holder + "."};
}

open_error describe_open_error(const std::string& device_path, int error_number) {
  switch (error_number) {
    // A terminal held for exclusive use fails to open with EBUSY, while a lock tried without
    // waiting fails with EWOULDBLOCK.
    case EBUSY:
    case EWOULDBLOCK:
      return busy_error(device_path, find_port_holder(device_path));
    case EACCES:
    case EPERM: {
      struct stat info {};
      std::string group;
      if (stat(device_path.c_str(), &info) == 0)
        if (const struct group* entry = getgrgid(info.st_gid)) group = entry->gr_name;
      // Nobody is told to join the root group; that case gets the message without advice.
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
