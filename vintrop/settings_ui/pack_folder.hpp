// The language-pack folder as the Language page judges and stores it: an absolute path (no "~"
// expansion) of an existing, writable folder; stored as typed once it exists.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::settings {

enum class folder_check { valid, empty, not_absolute, missing, not_a_folder, not_writable };

folder_check check_pack_folder(std::u16string_view text);
// "valid", or the reason in a few words.
std::string_view describe(folder_check check) noexcept;

// `text` joined to the program folder (an absolute text replaces it) exists or could be created.
bool make_pack_folder(const std::filesystem::path& program_folder, std::u16string_view text);

}  // namespace vorn::settings
