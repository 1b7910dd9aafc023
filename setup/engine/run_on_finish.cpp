// Starting the RunOnFinish entries.
#include "setup/engine/run_on_finish.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/shell/shell_execute.hpp"
#include "setup/engine/detached_start.hpp"
#include "setup/engine/files_in_use.hpp"
#include "setup/engine/message_box.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace setup {
namespace {

bool starts_with_https(std::u16string_view entry) {
  constexpr std::u16string_view scheme = u"https://";
  if (entry.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char16_t c = entry[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

// The program's real path when it lies inside the install folder (links resolved on both sides).
fs::path program_inside(const fs::path& entry, const fs::path& folder) {
  std::error_code ec;
  const fs::path program = fs::canonical(entry.is_absolute() ? entry : folder / entry, ec);
  if (ec) return {};
  const fs::path relative = program.lexically_relative(folder);
  if (relative.empty() || *relative.begin() == ".." || relative == ".") return {};
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(program.c_str(), X_OK) != 0)
    return {};
  return program;
}

}  // namespace

finish_start start_finish_entry(std::u16string_view entry, const fs::path& install_folder) {
  if (entry.empty()) return finish_start::skipped;
  // Setup may run as root (a per-machine operation); the product is the user's to start.
  if (::geteuid() == 0) return finish_start::refused;
  // Neither a program's window nor a browser could be seen.
  if (!has_display()) return finish_start::no_display;
  if (starts_with_https(entry)) {
    const std::u16string address(entry);
    const auto code = reinterpret_cast<std::intptr_t>(
        ShellExecuteW(nullptr, u"open", address.c_str(), nullptr, nullptr, 1 /* SW_SHOWNORMAL */));
    return code > 32 ? finish_start::started : finish_start::failed;
  }
  std::error_code ec;
  const fs::path folder = fs::canonical(install_folder, ec);
  const fs::path program = ec ? fs::path() : program_inside(fs::path(tess::utf16_to_utf8(entry)), folder);
  if (program.empty()) return finish_start::refused;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!is_hand_over_variable(*e)) env.emplace_back(*e);
  return start_detached({program.string()}, env, folder) ? finish_start::started : finish_start::failed;
}

}  // namespace setup
