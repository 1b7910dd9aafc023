// The folders an uninstall never removes with the product's folders, even when an install made
// them: the system's top folders, the home, and the base and standard folders of the user with
// every folder above them.
#pragma once

#include <filesystem>

namespace setup {

bool is_protected_folder(const std::filesystem::path& folder);

// Of those, the user's own folders below the home ("~/.local/share" and the like): an uninstall
// removes one that an install made once nothing is left in it.
bool is_home_base_folder(const std::filesystem::path& folder);

// The folders other programs put their entries in (the menu-entry folders): never removed with
// what is in them.
bool is_shared_folder(const std::filesystem::path& folder);

}  // namespace setup
