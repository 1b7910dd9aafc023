// Whether programs can be started from a folder that may not exist yet: the file system of its
// nearest existing folder decides (one mounted "noexec" starts none).
#pragma once

#include <filesystem>
#include <string>

namespace setup {

// Why programs in `folder` could not run, as a clause to show ("it is on …"); empty when they can.
std::u16string program_folder_fault(const std::filesystem::path& folder);

}  // namespace setup
