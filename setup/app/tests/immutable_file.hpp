// The immutable flag of a file, which keeps everyone, root too, from writing it: a hive that
// cannot be written however the run was started.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <filesystem>

#include "platform/base/unique_fd.hpp"

// Sets or clears the flag; false when the file system keeps no such flag.
inline bool set_immutable(const std::filesystem::path& file, bool immutable) {
  const tess::unique_fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  int flags = 0;
  if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}
