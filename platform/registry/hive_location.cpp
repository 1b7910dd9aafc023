// Hive file locations.
#include "platform/registry/hive_location.hpp"

#include <unistd.h>

#include <mutex>
#include <optional>

#include "platform/base/environment.hpp"
#include "platform/base/user_folders.hpp"

namespace tess::registry {
namespace {
std::mutex location_mutex;
std::filesystem::path machine_root_setting;
std::filesystem::path user_hive_folder_setting;
}  // namespace

void set_machine_root(const std::filesystem::path& folder) {
  std::lock_guard lock(location_mutex);
  machine_root_setting = folder;
}

void set_user_hive_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(location_mutex);
  user_hive_folder_setting = folder;
}

std::filesystem::path user_hive_path() {
  {
    std::lock_guard lock(location_mutex);
    if (!user_hive_folder_setting.empty()) return user_hive_folder_setting / "user.hive";
  }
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
    std::optional<std::filesystem::path> chosen;
    if (env && !env->empty())
      chosen = ::geteuid() != 0 ? std::filesystem::path(*env) : tess::root_only_folder(*env);
    root = chosen.value_or("/var/lib/tessaline");
  }
  return root / "registry" / "machine.hive";
}

}  // namespace tess::registry
