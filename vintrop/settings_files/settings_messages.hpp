// What the user is told when the stored settings could not be read whole at start, or could not
// be saved at close: the file and the reason in words, never a bare error number.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/types.hpp"
#include "vorn/core/settings/settings_store.hpp"

namespace vintrop::settings_files {

// The reason a save of `file` failed with the Win32 `error` (0 when the failure had none; then
// `what` is shown, if anything).
std::u16string save_failure_reason(DWORD error, const std::filesystem::path& file, std::string_view what);

// The text of the start's report of `failure`.
std::u16string load_failure_text(const vorn::settings::load_failure& failure);

}  // namespace vintrop::settings_files
