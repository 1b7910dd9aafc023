/*
 * Builds the paths of the reporter's state folder and its dump folder; it creates neither, and
 * both calls throw without a home folder.
 */
#include "brellow/report/state_folder.hpp"

#include <stdexcept>

#include "platform/shell/known_folders.hpp"

namespace brellow::report {

std::filesystem::path state_folder() {
  const auto state = tess::known_folder_path(tess::known_folder::state_home);
  if (!state) throw std::runtime_error("the user has no home folder");
  return *state / "tessaline";
}

std::filesystem::path kept_dump_folder() { return state_folder() / "dumps"; }

}  // namespace brellow::report
