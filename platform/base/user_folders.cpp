// The user's home, XDG base folders and runtime folder.
#include "platform/base/user_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/environment.hpp"

namespace tess {
namespace {

// Whether root may keep its own files in `folder`: each part of it that exists is root's and
// writable by nobody else unless sticky, so no other user can move, replace or fill any of it.
bool only_root_writes(const std::filesystem::path& folder) {
  for (std::filesystem::path p = folder.lexically_normal();; p = p.parent_path()) {
    struct stat info {};
    if (::lstat(p.c_str(), &info) == 0) {
      if (info.st_uid != 0 || ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0))
        return false;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return false;
    }
    if (p == p.parent_path()) return true;
  }
}

// An absolute folder named by `variable`; for root only one that no other user may write (the
// environment of `sudo -E` or of an elevated helper names the calling user's folders).
std::optional<std::filesystem::path> folder_variable(const char* variable) {
  const auto value = get_environment_variable(variable);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  if (::geteuid() == 0 && !only_root_writes(*value)) return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace

std::optional<std::filesystem::path> home_folder() {
  if (auto h = folder_variable("HOME")) return h;
  // Tests give root a home of their own, where a real root has its password entry's.
  if (::geteuid() == 0)
    if (auto h = folder_variable("TESS_ROOT_HOME")) return h;
  std::string buffer(16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_base_folder(const char* variable, const char* below_home) {
  if (auto v = folder_variable(variable)) return v;
  if (auto h = home_folder()) return *h / below_home;
  return std::nullopt;
}

std::optional<std::filesystem::path> runtime_folder() {
  const auto v = get_environment_variable("XDG_RUNTIME_DIR");
  if (!v || v->empty() || v->front() != '/') return std::nullopt;
  struct stat info {};
  if (::lstat(v->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 0777) != 0700)
    return std::nullopt;
  return std::filesystem::path(*v);
}

}  // namespace tess
