// The user's home, XDG base folders and runtime folder.
#include "platform/base/user_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/base/environment.hpp"

namespace tess {

std::optional<std::filesystem::path> home_folder() {
  if (auto h = get_environment_variable("HOME"); h && !h->empty() && h->front() == '/')
    return std::filesystem::path(*h);
  std::string buffer(16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_base_folder(const char* variable, const char* below_home) {
  if (auto v = get_environment_variable(variable); v && !v->empty() && v->front() == '/')
    return std::filesystem::path(*v);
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
