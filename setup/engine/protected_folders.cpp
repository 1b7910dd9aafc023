// Protected folders from the environment of the run.
#include "setup/engine/protected_folders.hpp"

#include <vector>

#include "platform/base/environment.hpp"
#include "platform/shell/known_folders.hpp"

namespace fs = std::filesystem;

namespace setup {
namespace {

// The path without "." and ".." and without a trailing separator.
fs::path normal(const fs::path& path) {
  // "/opt/app/" normalizes with an empty file name, and parent_path drops the separator. The root
  // "/" has no relative path and stays as it is.
  const fs::path p = path.lexically_normal();
  return p.has_filename() || !p.has_relative_path() ? p : p.parent_path();
}

// `base` and every folder above it.
bool is_at_or_above(const fs::path& folder, const fs::path& base) {
  // Compares whole paths, so `folder` must already have gone through normal().
  for (fs::path p = normal(base); !p.empty(); p = p.parent_path()) {
    if (p == folder) return true;
    // The parent of "/" is "/" itself, so without this the loop would not end.
    if (p == p.parent_path()) break;
  }
  return false;
}

}  // namespace

// Covers each base and its ancestors but nothing beneath on that base's account: "/usr/local"
// protects "/usr" and "/", not "/usr/local/bin".
bool is_protected_folder(const fs::path& path) {
  const fs::path folder = normal(path);
  for (const char* system : {"/usr/local", "/var", "/etc", "/home"})
    if (is_at_or_above(folder, system)) return true;
  using tess::known_folder;
  std::vector<fs::path> bases;
  for (known_folder which :
       {known_folder::data_home, known_folder::config_home, known_folder::state_home,
        known_folder::cache_home, known_folder::runtime, known_folder::desktop, known_folder::program_files})
    if (auto base = tess::known_folder_path(which); base && base->is_absolute()) bases.push_back(*base);
  // A missing or relative HOME adds no bases; the system folders and known folders still count.
  if (auto home = tess::get_environment_variable("HOME"); home && home->starts_with('/')) {
    const fs::path h(*home);
    bases.push_back(h);
    for (const char* own : {".local/share", ".local/state", ".config", ".cache", "Desktop", "Documents",
                            "Downloads", "Music", "Pictures", "Public", "Templates", "Videos"})
      bases.push_back(h / own);
  }
  for (const fs::path& base : bases)
    if (is_at_or_above(folder, base)) return true;
  return false;
}

bool is_home_base_folder(const fs::path& path) {
  const fs::path folder = normal(path);
  const auto home = tess::get_environment_variable("HOME");
  if (!home || !home->starts_with('/') || !is_protected_folder(folder)) return false;
  const fs::path h = normal(*home);
  // Ancestors of the system folders are ruled out even when they lie below the home.
  for (const char* system : {"/usr/local", "/var", "/etc", "/home"})
    if (is_at_or_above(folder, system)) return false;
  // Starts at the parent, so the home itself gives false. "~/.local" gives true: it is protected
  // as an ancestor of "~/.local/share" and lies below the home.
  for (fs::path p = folder.parent_path(); !p.empty(); p = p.parent_path()) {
    if (p == h) return true;
    if (p == p.parent_path()) break;
  }
  return false;
}

// Matches the exact folder after normalizing; a folder above or below a menu-entry folder does not
// count.
bool is_shared_folder(const fs::path& path) {
  const fs::path folder = normal(path);
  std::vector<fs::path> shared;
  for (tess::known_folder which : {tess::known_folder::applications, tess::known_folder::common_applications})
    if (auto known = tess::known_folder_path(which)) shared.push_back(*known);
  if (auto home = tess::get_environment_variable("HOME"); home && home->starts_with('/'))
    shared.push_back(fs::path(*home) / ".local/share/applications");
  for (const fs::path& f : shared)
    if (normal(f) == folder) return true;
  return false;
}

}  // namespace setup
