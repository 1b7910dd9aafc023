/*
 * Limits the dumps kept in a folder and tells the user in text where one was kept. Pruning lists
 * the matching files, sorts them newest first and walks down the list until one exceeds the count
 * or size bound; from there on everything is removed. The message goes to standard error, or to
 * the controlling terminal when standard error leads nowhere.
 */
#include "brellow/report/kept_dumps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/base/guid.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"

namespace brellow::report {
namespace {

// A name the reporter gives a dump: "{GUID}.dmp", the GUID in its upper-case form.
bool is_dump_name(const std::string& name) {
  if (!name.ends_with(".dmp")) return false;
  const std::string guid = name.substr(0, name.size() - 4);
  const auto parsed = parse_guid(guid);
  // Formatting the parsed GUID again and comparing rejects other spellings that the parser may
  // take, such as lower case.
  return parsed && format_guid(*parsed) == guid;
}

// Whether `fd` is /dev/null (or closed): nobody reads what goes there.
bool leads_nowhere(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return true;
  return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

bool write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    // write may take only part of the text, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

bool tell_where_dump_is_kept(std::u16string_view display_name, const std::filesystem::path& dump) {
  const std::string line = tess::utf16_to_utf8(display_name) + " crashed: its crash report was kept in \"" +
                           dump.string() + "\".\n";
  if (!leads_nowhere(STDERR_FILENO)) return write_all(STDERR_FILENO, line);
  // O_NOCTTY keeps the open from making a terminal the controlling one.
  const tess::unique_fd terminal(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  return terminal && write_all(terminal.get(), line);
}

void prune_kept_dumps(const std::filesystem::path& folder, const std::filesystem::path& newest) {
  struct dump {
    bool newest;
    std::filesystem::file_time_type time;
    std::filesystem::path path;
    std::uintmax_t size;
  };
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) return;
  std::vector<dump> dumps;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto& path = it->path();
    std::error_code ignored;
    if (!is_dump_name(path.filename().string()) ||
        !std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored)))
      continue;
    const auto time = std::filesystem::last_write_time(path, ignored);
    // With an error code, file_size reports failure as the largest uintmax_t; it is counted as 0
    // below so that it cannot distort the total.
    const auto size = std::filesystem::file_size(path, ignored);
    dumps.push_back({!newest.empty() && path.filename() == newest.filename(), time, path,
                     size == static_cast<std::uintmax_t>(-1) ? 0 : size});
  }
  // Pruning a partial list could remove dumps that belong among the newest, so nothing is removed.
  if (error) return;  // not all of them seen
  // Descending order: the dump just written, then later times, with the path deciding between
  // equal times.
  std::sort(dumps.begin(), dumps.end(), [](const dump& a, const dump& b) {
    return std::tie(a.newest, a.time, a.path) > std::tie(b.newest, b.time, b.path);
  });
  std::uintmax_t total = 0;
  std::size_t count = 0;
  bool full = false;
  for (const dump& d : dumps) {
    // The total is tested before the subtraction, which would wrap below zero once an oversized
    // newest dump has pushed the total past the bound.
    const bool fits =
        count < kept_dump_count && total <= kept_dump_bytes && d.size <= kept_dump_bytes - total;
    // Once set, full stays set. With sizes of 100, 100, 100 and 10 MiB the third exceeds the 56
    // MiB left, and the fourth goes too although it would fit.
    full = full || (!d.newest && !fits);
    if (full) {
      std::error_code ignored;
      std::filesystem::remove(d.path, ignored);
      continue;
    }
    ++count;
    total += d.size;
  }
}

}  // namespace brellow::report
