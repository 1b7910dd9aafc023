// The reporter's folder under the user's state home (the platform's known folder: $XDG_STATE_HOME,
// else ~/.local/state) plus "tessaline"; std::runtime_error when the user has no home folder. The
// upload jobs and the dumps this build cannot send live below it.
#pragma once

#include <filesystem>

namespace brellow::report {

std::filesystem::path state_folder();

// Where a dump stays, for the user to find, when there is no upload address.
std::filesystem::path kept_dump_folder();

}  // namespace brellow::report
