// The reporter's folder under the user's state home: $XDG_STATE_HOME/tessaline, else
// ~/.local/state/tessaline. The upload jobs and the dumps this build cannot send live below it.
#pragma once

#include <filesystem>

namespace brellow::report {

std::filesystem::path state_folder();

// Where a dump stays, for the user to find, when there is no upload address.
std::filesystem::path kept_dump_folder();

}  // namespace brellow::report
