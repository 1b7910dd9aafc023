// Hive file locations.
#include "platform/registry/hive_location.hpp"

#include <mutex>

#include "platform/base/environment.hpp"

namespace tess::registry {
namespace {
std::mutex location_mutex;
std::filesystem::path machine_root_setting;
}  // namespace

void set_machine_root(const std::filesystem::path& folder) {
  std::lock_guard lock(location_mutex);
  machine_root_setting = folder;
}

std::filesystem::path user_hive_path() {
  std::filesystem::path config;
  if (auto xdg = tess::get_environment_variable("XDG_CONFIG_HOME");
      xdg && !xdg->empty() && xdg->front() == '/') {
    config = *xdg;
  } else if (auto home = tess::get_environment_variable("HOME"); home && !home->empty()) {
    config = std::filesystem::path(*home) / ".config";
  } else {
    config = "/tmp";
  }
  return config / "tessaline" / "registry" / "user.hive";
}

std::filesystem::path machine_hive_path() {
  std::filesystem::path root;
  {
    std::lock_guard lock(location_mutex);
    root = machine_root_setting;
  }
  if (root.empty()) {
    const auto env = tess::get_environment_variable("TESSALINE_MACHINE_ROOT");
    root = env && !env->empty() ? std::filesystem::path(*env) : std::filesystem::path("/var/lib/tessaline");
  }
  return root / "registry" / "machine.hive";
}

}  // namespace tess::registry
