/*
 * Judges a typed folder path and, separately, creates a folder from one. The check goes from the
 * text itself to the file system and stops at the first failure, so one reason is reported;
 * creation does not run the check.
 */
#include "vintrop/settings_ui/pack_folder.hpp"

#include <unistd.h>

#include <system_error>

#include "platform/base/utf.hpp"

namespace vorn::settings {

folder_check check_pack_folder(std::u16string_view text) {
  if (text.empty()) return folder_check::empty;
  if (text.front() != u'/') return folder_check::not_absolute;
  const std::string path = tess::utf16_to_utf8(text);
  std::error_code error;
  // The error_code form reports failure without throwing; a path that can't be examined counts as
  // missing.
  const auto status = std::filesystem::status(path, error);  // follows links
  if (error || !std::filesystem::exists(status)) return folder_check::missing;
  if (!std::filesystem::is_directory(status)) return folder_check::not_a_folder;
  // Adding files to a folder takes search permission as well as write permission.
  if (::access(path.c_str(), W_OK | X_OK) != 0) return folder_check::not_writable;
  return folder_check::valid;
}

std::string_view describe(folder_check check) noexcept {
  switch (check) {
    case folder_check::valid:
      return "valid";
    case folder_check::empty:
      return "empty";
    case folder_check::not_absolute:
      return "not an absolute path";
    case folder_check::missing:
      return "does not exist";
    case folder_check::not_a_folder:
      return "not a folder";
    case folder_check::not_writable:
      return "not writable";
  }
  return "unknown";
}

bool make_pack_folder(const std::filesystem::path& program_folder, std::u16string_view text) {
  // With /opt/app as program folder, "packs" gives /opt/app/packs, while "/srv/packs" stays as it
  // is.
  const std::filesystem::path joined = program_folder / std::filesystem::path(tess::utf16_to_utf8(text));
  std::error_code error;
  if (std::filesystem::exists(joined, error)) return true;
  std::filesystem::create_directories(joined, error);
  // The return value of create_directories tells whether something was created, so error and
  // existence decide instead.
  return !error && std::filesystem::exists(joined, error);
}

}  // namespace vorn::settings
