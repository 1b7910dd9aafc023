// The folders an uninstall never removes, even when an install made them: the system's top
// folders, the home, and the base and standard folders of the user with every folder above them.
#pragma once

#include <filesystem>

namespace setup {

bool is_protected_folder(const std::filesystem::path& folder);

// The folders other programs put their entries in (the menu-entry folders): never removed with
// what is in them.
bool is_shared_folder(const std::filesystem::path& folder);

}  // namespace setup
