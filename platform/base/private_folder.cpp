// Private folders and the boot identity.
#include "platform/base/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/base/environment.hpp"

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

}  // namespace

std::filesystem::path private_temp_folder_path() {
  if (auto runtime = get_environment_variable("XDG_RUNTIME_DIR");
      runtime && !runtime->empty() && runtime->front() == '/')
    return std::filesystem::path(*runtime) / "tessaline";
  if (::geteuid() == 0) return "/var/lib/tessaline/tmp";
  return "/tmp/tessaline-" + std::to_string(::geteuid());
}

std::filesystem::path private_temp_folder(std::error_code& ec) {
  ec.clear();
  const std::filesystem::path folder = private_temp_folder_path();
  if (folder == "/var/lib/tessaline/tmp") {
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
  }
  if (!ensure_private(folder, ec)) return {};
  return folder;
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
