// Private folders and the boot identity.
#include "platform/base/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

std::vector<std::filesystem::path> private_temp_folder_candidates() {
  std::vector<std::filesystem::path> candidates;
  const std::string own = "tessaline-" + std::to_string(::geteuid());
  if (const auto temp = temp_folder_variable()) {
    struct stat st {};
    if (temp->is_absolute() && ::stat(temp->c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        !taken_by_another_user(*temp / own))
      candidates.push_back(*temp / own);
  }
  if (auto runtime = runtime_folder()) candidates.push_back(*runtime / "tessaline");
  if (::geteuid() == 0) {
    candidates.emplace_back(root_temp_folder);
    return candidates;
  }
  // $TMPDIR may be /tmp itself: each folder is tried once.
  const bool listed =
      std::find(candidates.begin(), candidates.end(), shared_temp_folder()) != candidates.end();
  if (!listed && !taken_by_another_user(shared_temp_folder())) candidates.push_back(shared_temp_folder());
  if (auto home = home_temp_folder()) candidates.push_back(*home);
  if (candidates.empty()) candidates.push_back(shared_temp_folder());
  return candidates;
}

std::filesystem::path private_temp_folder_path() { return private_temp_folder_candidates().front(); }

std::filesystem::path private_temp_folder(
    std::error_code& ec, const std::function<bool(const std::filesystem::path&)>& acceptable) {
  ec.assign(ENOENT, std::generic_category());
  for (const auto& folder : private_temp_folder_candidates()) {
    if (acceptable && !acceptable(folder)) continue;
    if (folder != shared_temp_folder()) {
      std::error_code ignored;
      std::filesystem::create_directories(folder.parent_path(), ignored);
    }
    ec.clear();
    if (ensure_private(folder, ec)) return folder;
    // Another user made the name in a folder of others (/tmp) since the look above: the next
    // one serves. In a folder of the user's own, that is no race but a fault to name.
    if (!taken_by_another_user(folder) || !taken_by_another_user(folder.parent_path())) break;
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
