// Known folders from the XDG variables and user-dirs.dirs.
#include "platform/shell/known_folders.hpp"

#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/base/user_folders.hpp"

namespace tess {
namespace {

// XDG_DESKTOP_DIR="$HOME/Desktop" or ="/abs/path" in user-dirs.dirs; other forms are ignored.
std::optional<std::filesystem::path> desktop_from_user_dirs() {
  // The file is looked up in the config home, so XDG_CONFIG_HOME moves it too. A file that cannot
  // be opened yields no lines and so ends in nothing.
  auto config = xdg_base_folder("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  std::ifstream in(*config / "user-dirs.dirs");
  std::string line;
  constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
  while (std::getline(in, line)) {
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    // Only blanks may stand before the key, so a line commented out with '#' is passed over. The
    // first line that matches decides: a bad value there ends the search.
    if (!l.starts_with(key)) continue;
    l.remove_prefix(key.size());
    const auto end = l.find('"');
    if (end == std::string_view::npos) return std::nullopt;
    l = l.substr(0, end);
    // The slash belongs to the test, so "$HOMEX/a" is not taken for the home folder.
    if (l.starts_with("$HOME/") || l == "$HOME") {
      auto h = home_folder();
      if (!h) return std::nullopt;
      l.remove_prefix(5);
      if (l.empty()) return *h;
      // "$HOME/Desktop" is "/Desktop" by now; its slash must go, as joining an absolute path would
      // replace the home folder instead of extending it.
      return *h / std::filesystem::path(l.substr(1));
    }
    if (l.starts_with('/')) return std::filesystem::path(l);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> known_folder_path(known_folder which) {
  switch (which) {
    case known_folder::data_home:
      return xdg_base_folder("XDG_DATA_HOME", ".local/share");
    case known_folder::config_home:
      return xdg_base_folder("XDG_CONFIG_HOME", ".config");
    case known_folder::state_home:
      return xdg_base_folder("XDG_STATE_HOME", ".local/state");
    case known_folder::cache_home:
      return xdg_base_folder("XDG_CACHE_HOME", ".cache");
    case known_folder::runtime:
      return runtime_folder();
    case known_folder::desktop: {
      if (::geteuid() == 0) return std::nullopt;
      if (auto d = desktop_from_user_dirs()) return d;
      auto h = home_folder();
      // With an error code the test does not throw; a folder that cannot be examined counts as
      // absent.
      std::error_code ec;
      if (h && std::filesystem::is_directory(*h / "Desktop", ec)) return *h / "Desktop";
      return std::nullopt;
    }
    case known_folder::applications:
      if (auto d = xdg_base_folder("XDG_DATA_HOME", ".local/share")) return *d / "applications";
      return std::nullopt;
    case known_folder::common_applications:
      return std::filesystem::path("/usr/local/share/applications");
    case known_folder::program_files:
      return std::filesystem::path("/opt");
  }
  // Reached only by a value outside the enumeration.
  return std::nullopt;
}

}  // namespace tess

BOOL IsUserAnAdmin() noexcept { return ::geteuid() == 0 ? TRUE : FALSE; }
