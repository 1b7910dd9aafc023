// Hive file locations.
#include "platform/registry/hive_location.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/base/environment.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/user_folders.hpp"

namespace tess::registry {
namespace {
std::mutex location_mutex;
std::filesystem::path machine_root_setting;

bool others_write(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Whether `folder` is root's alone as the kernel reaches it: absolute, without "." or ".." parts,
// and walked from "/" part by part without following links, each part a folder of root's that
// nobody else may write (one in between may be sticky: others cannot replace root's folder in
// it). A part that does not exist yet must be below a folder that only root writes.
bool roots_alone(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return false;
  tess::unique_fd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!at || ::fstat(at.get(), &st) != 0 || st.st_uid != 0 || others_write(st)) return false;
  for (const std::filesystem::path& part : folder.relative_path()) {
    const std::string name = part.string();
    if (name.empty()) continue;  // a trailing "/"
    if (name == "." || name == "..") return false;
    tess::unique_fd next(::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return errno == ENOENT && !others_write(st);
    if (::fstat(next.get(), &st) != 0 || st.st_uid != 0 || (others_write(st) && !(st.st_mode & S_ISVTX)))
      return false;
    at = std::move(next);
  }
  return !others_write(st);
}

}  // namespace

void set_machine_root(const std::filesystem::path& folder) {
  std::lock_guard lock(location_mutex);
  machine_root_setting = folder;
}

std::filesystem::path user_hive_path() {
  const auto config = tess::xdg_base_folder("XDG_CONFIG_HOME", ".config");
  if (!config) return {};
  return *config / "tessaline" / "registry" / "user.hive";
}

std::filesystem::path machine_hive_path() {
  std::filesystem::path root;
  {
    std::lock_guard lock(location_mutex);
    root = machine_root_setting;
  }
  if (root.empty()) {
    // Root takes the variable only for a folder no other user can change: root's machine hive
    // and journals never lie where a calling user's environment points.
    const auto env = tess::get_environment_variable("TESSALINE_MACHINE_ROOT");
    const bool usable = env && !env->empty() && (::geteuid() != 0 || roots_alone(*env));
    root = usable ? std::filesystem::path(*env) : std::filesystem::path("/var/lib/tessaline");
  }
  return root / "registry" / "machine.hive";
}

}  // namespace tess::registry
