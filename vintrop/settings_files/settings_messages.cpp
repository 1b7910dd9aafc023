/*
 * Turns failures to load or save settings into text for the user. Both public functions use
 * reason_for to explain an error number; it tries specific causes first, then the system's text,
 * and last the number itself. It examines the disk while the message is built, not when the
 * failure happened, so the answer reflects the state at that later moment.
 */
#include "vintrop/settings_files/settings_messages.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/base/hresult.hpp"
#include "platform/base/utf.hpp"
#include "platform/shell/system_messages.hpp"

namespace vintrop::settings_files {
namespace {

std::u16string quoted(const std::filesystem::path& path) {
  return u"\"" + tess::utf8_to_utf16(path.string()) + u"\"";
}

// The system's text for `error`, without its line end; empty when it has none.
std::u16string system_text(DWORD error) {
  char16_t buffer[512];
  // Inserts are ignored because no arguments are passed for placeholders such as %1. The result is
  // the length without the terminating null, or 0 on failure, which skips the trimming and gives
  // an empty string.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                           buffer, DWORD(std::size(buffer)), nullptr);
  while (n > 0 && (buffer[n - 1] == u'\n' || buffer[n - 1] == u'\r')) --n;
  return std::u16string(buffer, n);
}

// Why `error` kept `file` from being read or written, as a sentence.
std::u16string reason_for(DWORD error, const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  // With the error_code overloads a failed status probe does not throw; it simply counts as no
  // match.
  std::error_code ec;
  if (error == ERROR_DISK_FULL) return u"There is not enough space on the disk.";
  if (error == ERROR_TIMEOUT) return u"Another program has kept the settings locked while it saves them.";
  // symlink_status does not follow links, so a link to a folder is not taken for a folder here and
  // can reach the link check below.
  if (error == ERROR_DIRECTORY || std::filesystem::is_directory(std::filesystem::symlink_status(file, ec)))
    return u"A folder is in the place of the file.";
  if (error == ERROR_ACCESS_DENIED) {
    // Settings are never read or written through a link: the folder, the file or its lock.
    std::filesystem::path lock = file;
    // Appends to the name without a separator: "/a/s.dat" gives "/a/s.dat.lock". The folder is
    // tried first, and the first link found is the one named.
    lock += ".lock";
    for (const auto& place : {folder, file, lock}) {
      if (place.empty() || !std::filesystem::is_symlink(std::filesystem::symlink_status(place, ec))) continue;
      const std::filesystem::path target = std::filesystem::read_symlink(place, ec);
      return quoted(place) + u" is a link to " + quoted(target) +
             u"; settings are neither read nor written through a link.";
    }
  }
  // errno is meaningful only because access has just failed, so it must be tested directly after
  // that call. A read-only file system and missing write permission get the same sentence.
  if (error == ERROR_ACCESS_DENIED && !folder.empty() && ::access(folder.c_str(), W_OK) != 0 &&
      (errno == EROFS || errno == EACCES))
    return u"The folder " + quoted(folder) + u" is read-only.";
  if (std::u16string text = system_text(error); !text.empty()) return text;
  return u"Error " + tess::utf8_to_utf16(std::to_string(error)) + u".";
}

}  // namespace

std::u16string save_failure_reason(DWORD error, const std::filesystem::path& file, std::string_view what) {
  if (error != 0) return quoted(file) + u"\n" + reason_for(error, file);
  return what.empty() ? u"An unknown error occurred." : tess::utf8_to_utf16(what);
}

std::u16string load_failure_text(const vorn::settings::load_failure& f) {
  using vorn::settings::load_failure;
  switch (f.kind) {
    case load_failure::unread:
      return u"The settings could not be read from " + quoted(f.file) + u":\n" + reason_for(f.error, f.file) +
             u"\n\nThe program runs with default settings and does not save them over the stored ones.";
    case load_failure::damaged_hive: {
      // Decides both sentences: with 3 lost records the file "could not be read whole" and the
      // rest is in use; with 0 and an intact header it "could not be read" and the defaults apply.
      const bool read_in_part = f.lost_records > 0 || f.damaged_header;
      std::u16string text = u"The settings file " + quoted(f.file) +
                            (read_in_part ? u" could not be read whole: " : u" could not be read: ") +
                            f.message + u".\n\n";
      if (read_in_part)
        text += u"The settings that could be read are in use.";
      else
        text += u"The program starts with default settings.";
      // An empty kept_as means that setting the file aside failed. For this kind f.error gives the
      // reason for that, not for the damage, which f.message describes.
      if (!f.kept_as.empty())
        text += u" The file as it was is kept as " + quoted(f.kept_as) + u".";
      else
        text += u" The file could not be kept aside: " + reason_for(f.error, f.file);
      return text;
    }
    // Leaves the switch for the text below, where a kind without a case would arrive too.
    case load_failure::bad_text:
      break;
  }
  std::u16string text = u"The settings file " + quoted(f.file) + u" could not be read: " + f.message;
  if (!f.location.empty()) text += u" (" + f.location + u")";
  // The name is only put together here, "s.dat" giving "s.dat.invalid", so it has to agree with
  // the one used by the code that saves.
  return text + u".\n\nSettings that could not be read keep their defaults. The file is kept as \"" +
         tess::utf8_to_utf16(f.file.filename().string()) + u".invalid\" when settings are next saved.";
}

}  // namespace vintrop::settings_files
