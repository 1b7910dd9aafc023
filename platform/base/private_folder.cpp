// Private folders and the boot identity.
#include "platform/base/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/base/user_folders.hpp"

namespace tess {
namespace {

// A folder only the effective user may enter: created 0700 when missing, else checked.
bool ensure_private(const std::filesystem::path& folder, std::error_code& ec) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ec.assign(EPERM, std::generic_category());
    return false;
  }
  return true;
}

constexpr const char* root_temp_folder = "/var/lib/tessaline/tmp";

std::filesystem::path shared_temp_folder() { return "/tmp/tessaline-" + std::to_string(::geteuid()); }

// The folder in the user's own cache folder, for when another user has taken the name in /tmp.
std::optional<std::filesystem::path> home_temp_folder() {
  if (auto cache = xdg_base_folder("XDG_CACHE_HOME", ".cache")) return *cache / "tessaline-runtime";
  return std::nullopt;
}

// Another user's file or folder (a link included) has the name.
bool taken_by_another_user(const std::filesystem::path& folder) {
  struct stat st;
  return ::lstat(folder.c_str(), &st) == 0 && st.st_uid != ::geteuid();
}

}  // namespace

std::filesystem::path private_temp_folder_path() {
  if (auto runtime = runtime_folder()) return *runtime / "tessaline";
  if (::geteuid() == 0) return root_temp_folder;
  std::filesystem::path folder = shared_temp_folder();
  if (taken_by_another_user(folder))
    if (auto home = home_temp_folder()) return *home;
  return folder;
}

std::filesystem::path private_temp_folder(std::error_code& ec) {
  ec.clear();
  std::filesystem::path folder = private_temp_folder_path();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (folder != shared_temp_folder()) {
      std::error_code ignored;
      std::filesystem::create_directories(folder.parent_path(), ignored);
    }
    if (ensure_private(folder, ec)) return folder;
    // Another user made the name in /tmp since the look above: the folder in the home serves.
    const auto home = home_temp_folder();
    if (folder != shared_temp_folder() || !taken_by_another_user(folder) || !home) break;
    folder = *home;
    ec.clear();
  }
  return {};
}

std::filesystem::path make_private_folder(const std::filesystem::path& parent, std::string_view prefix,
                                          std::error_code& ec) {
  ec.clear();
  std::string templ = (parent / prefix).string() + "XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) {
    ec.assign(errno, std::generic_category());
    return {};
  }
  return templ;
}

std::optional<std::string> boot_id() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!std::getline(in, id) || id.empty()) return std::nullopt;
  return id;
}

}  // namespace tess
