#include "brellow/report/state_folder.hpp"

#include <cstdlib>

namespace brellow::report {

std::filesystem::path state_folder() {
  std::filesystem::path state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/')
    state = xdg;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    state = std::filesystem::path(home) / ".local" / "state";
  else
    state = "/tmp";
  return state / "tessaline";
}

std::filesystem::path kept_dump_folder() { return state_folder() / "dumps"; }

}  // namespace brellow::report
