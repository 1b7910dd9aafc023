// Files in use, found through /proc.
#include "setup/engine/files_in_use.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/base/environment.hpp"
#include "platform/base/proc_file.hpp"
#include "setup/engine/detached_start.hpp"

namespace fs = std::filesystem;

namespace setup {
namespace {

using file_id = std::pair<dev_t, ino_t>;

// Splits at NUL bytes, as /proc separates arguments and environment entries. An empty file gives
// an empty list, which read_holder takes as "no arguments yet".
std::vector<std::string> nul_separated(const fs::path& file) {
  std::istringstream in(tess::read_proc_file(file));
  std::vector<std::string> items;
  for (std::string item; std::getline(in, item, '\0');) items.push_back(item);
  return items;
}

// Gives 0 when the status file cannot be read, for instance because the process has ended; that
// also stops the ancestor walk.
pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("PPid:")) return pid_t(std::stol(line.substr(5)));
  return 0;
}

// Calls `found` with the program and each mapped file of the process until it answers true.
template <typename Found>
bool for_each_mapped(const fs::path& proc, Found found) {
  struct stat st {};
  if (::stat((proc / "exe").c_str(), &st) == 0 && found(file_id{st.st_dev, st.st_ino})) return true;
  // Mapped files: "address perms offset major:minor inode path".
  std::ifstream maps(proc / "maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string address, perms, offset, device;
    unsigned long long inode = 0;
    // Anonymous mappings have inode 0 and name no file.
    if (!(fields >> address >> perms >> offset >> device >> inode) || inode == 0) continue;
    unsigned major = 0, minor = 0;
    // The device numbers are hexadecimal: "08:10" is major 8, minor 16.
    if (std::sscanf(device.c_str(), "%x:%x", &major, &minor) != 2) continue;
    if (found(file_id{makedev(major, minor), ino_t(inode)})) return true;
  }
  return false;
}

// Compares device and inode rather than paths, so a file is also recognised through a hard link or
// after a rename. Mappings are tried first, then open descriptors, because a mapped file needs no
// open descriptor.
bool holds(const fs::path& proc, const std::set<file_id>& ids) {
  if (for_each_mapped(proc, [&](const file_id& id) { return ids.contains(id); })) return true;
  struct stat st {};
  std::error_code ec;
  // A process may end while its descriptors are listed: errors end the walk, never throw.
  for (fs::directory_iterator fd(proc / "fd", ec), end; !ec && fd != end; fd.increment(ec)) {
    if (::stat(fd->path().c_str(), &st) == 0 && ids.contains({st.st_dev, st.st_ino})) return true;
  }
  return false;
}

bool all_digits(const std::string& name) {
  // The empty check is needed, since all_of accepts an empty range.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Climbs the parent chain up to, but not including, process 1. Leaving these out keeps the
// installer and whatever started it from being listed as holders and then closed.
std::set<pid_t> this_process_and_ancestors() {
  std::set<pid_t> excluded;
  for (pid_t p = ::getpid(); p > 1; p = parent_of(p)) excluded.insert(p);
  return excluded;
}

// Calls `visit` with the /proc folder and id of every process but those `excluded`.
template <typename Visit>
void for_each_process(const std::set<pid_t>& excluded, Visit visit) {
  std::error_code ec;
  for (fs::directory_iterator entry("/proc", ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (!all_digits(name)) continue;
    const pid_t pid = pid_t(std::stol(name));
    if (!excluded.contains(pid)) visit(entry->path(), pid);
  }
}

// Calls `visit` with the /proc folder and id of every process but this one and its ancestors.
template <typename Visit>
void for_each_other_process(Visit visit) {
  for_each_process(this_process_and_ancestors(), visit);
}

// Whether the process has a descriptor open on a file whose path `wanted` accepts (one removed
// since is taken by the path it had).
bool has_open_file(const fs::path& proc, const std::function<bool(const fs::path&)>& wanted) {
  constexpr std::string_view removed = " (deleted)";
  std::error_code ec;
  for (fs::directory_iterator fd(proc / "fd", ec), end; !ec && fd != end; fd.increment(ec)) {
    std::error_code link_error;
    std::string target = fs::read_symlink(fd->path(), link_error).string();
    if (link_error || !target.starts_with('/')) continue;  // sockets, pipes, anonymous files
    // Linux appends this suffix to the link of an unlinked file; cutting it lets the callback see
    // the former path.
    if (target.ends_with(removed)) target.resize(target.size() - removed.size());
    if (wanted(target)) return true;
  }
  return false;
}

// The regular files below `folder` (device and inode), links not followed.
std::set<file_id> files_below(const fs::path& folder) {
  std::set<file_id> ids;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ids.insert({st.st_dev, st.st_ino});
  }
  return ids;
}

// A process caught inside exec already runs its new program but has no arguments yet: its
// details are read again until they are there, briefly.
file_holder read_holder(const fs::path& proc, pid_t pid) {
  file_holder h;
  h.pid = pid;
  // At most 100 tries of 1 ms each. A process that still shows no arguments is returned with an
  // empty argv, and restart_file_holders passes over it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    h.argv = nul_separated(proc / "cmdline");
    if (!h.argv.empty() || !tess::process_is_running(pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  struct stat st {};
  if (::stat(proc.c_str(), &st) == 0) h.uid = st.st_uid;
  std::ifstream(proc / "comm") >> h.name;
  // Environment and working directory have to be recorded while the process lives, as its /proc
  // folder is gone by the time it is restarted.
  h.environment = nul_separated(proc / "environ");
  std::error_code ec;
  h.working_directory = fs::read_symlink(proc / "cwd", ec).string();
  return h;
}

}  // namespace

// Each prefix includes the equals sign, so a variable whose name merely begins the same way does
// not match.
bool is_hand_over_variable(std::string_view entry) {
  for (const char* name :
       {"QVX-ONDRELLE3-ISCOPY=", "QVX-ONDRELLE3-NEED_REMOVE=", "QVX-ONDRELLE3-ARCHIVE_DIR=",
        "QVX-ONDRILA3-LAUNCHER=", "QVX-ONDRILA3-LAUNCHER_FILE=", "QVX-ONDRELLE3-KEPT_ARCHIVE="})
    if (entry.starts_with(name)) return true;
  return false;
}

// Files that cannot be examined are skipped, and if none is left no process is looked at. The
// result may include other users' processes; closable_holders narrows it down.
std::vector<file_holder> find_file_holders(const std::vector<fs::path>& files) {
  std::set<file_id> ids;
  for (const auto& f : files) {
    struct stat st {};
    if (::stat(f.c_str(), &st) == 0) ids.insert({st.st_dev, st.st_ino});
  }
  std::vector<file_holder> holders;
  if (ids.empty()) return holders;
  for_each_other_process([&](const fs::path& proc, pid_t pid) {
    if (tess::process_is_running(pid) && holds(proc, ids)) holders.push_back(read_holder(proc, pid));
  });
  return holders;
}

// Under pkexec the real user id is root's, so the id of the calling user is taken from PKEXEC_UID.
// The variable counts only when running as root; a missing, non-numeric or out-of-range value
// falls back to the real user id.
uid_t invoking_user() {
  if (::geteuid() == 0) {
    if (const auto text = tess::get_environment_variable("PKEXEC_UID");
        text && all_digits(*text) && !text->empty()) {
      try {
        return uid_t(std::stoul(*text));
      } catch (const std::exception&) {
      }
    }
  }
  return ::getuid();
}

std::vector<file_holder> closable_holders(const std::vector<file_holder>& holders) {
  const uid_t user = invoking_user();
  const pid_t own_session = ::getsid(0);
  std::vector<file_holder> allowed;
  for (const auto& h : holders) {
    // Ids of 1 and below must not reach close_file_holders, because kill treats 0 and negative ids
    // as process groups or as every process.
    if (h.pid <= 1 || h.uid != user) continue;
    const pid_t session = ::getsid(h.pid);
    // Leaders of other sessions are spared: with this process in session 300, holder 500 leading
    // session 500 is left out, while holder 510 in that session may be closed.
    if (session == h.pid && session != own_session) continue;
    allowed.push_back(h);
  }
  return allowed;
}

// Asks with SIGTERM, polls every 20 ms until the wait is over, and sends SIGKILL only if force is
// set. True means that all holders have ended, which an empty list satisfies at once.
bool close_file_holders(const std::vector<file_holder>& holders, bool force, std::chrono::milliseconds wait) {
  for (const auto& h : holders) ::kill(h.pid, SIGTERM);
  auto all_ended = [&] {
    return std::none_of(holders.begin(), holders.end(),
                        [](const file_holder& h) { return tess::process_is_running(h.pid); });
  };
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!all_ended() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (all_ended()) return true;
  if (!force) return false;
  for (const auto& h : holders)
    if (tess::process_is_running(h.pid)) ::kill(h.pid, SIGKILL);
  // SIGKILL takes effect asynchronously, so the end is awaited for up to about 2 seconds (100
  // times 20 ms).
  for (int i = 0; i < 100 && !all_ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return all_ended();
}

void restart_file_holders(const std::vector<file_holder>& holders) {
  // Started from here, the programs would run as root instead of as their user.
  if (::geteuid() == 0) return;
  for (const auto& h : holders) {
    // A holder that is still running is skipped, as it would otherwise be there twice.
    if (h.uid != ::getuid() || h.argv.empty() || tess::process_is_running(h.pid)) continue;
    // The program as recorded: an absolute path, or one relative to its own folder.
    start_detached(h.argv, h.environment, h.working_directory);
  }
}

// A snapshot: processes started later are not in it. It covers programs and mapped files, not
// files that are merely open.
std::unique_ptr<mapped_file_index> mapped_file_index::take() {
  auto index = std::make_unique<mapped_file_index>();
  for_each_other_process([&](const fs::path& proc, pid_t) {
    for_each_mapped(proc, [&](const file_id& id) {
      index->files_.insert(id);
      // False keeps the walk going, so every mapped file of the process is recorded.
      return false;
    });
  });
  return index;
}

std::vector<pid_t> processes_running_from(const fs::path& folder,
                                          const std::function<bool(const fs::path&)>& holds_open) {
  std::vector<pid_t> found;
  std::optional<std::set<file_id>> programs;  // read once a process holds such a file
  // Nothing is excluded here, so this process and its ancestors can be in the result.
  for_each_process({}, [&](const fs::path& proc, pid_t pid) {
    if (!has_open_file(proc, holds_open)) return;
    // Listing the folder is put off until a process passes the cheaper test above, and is then
    // done once for all processes.
    if (!programs) programs = files_below(folder);
    if (for_each_mapped(proc, [&](const file_id& id) { return programs->contains(id); }) &&
        tess::process_is_running(pid))
      found.push_back(pid);
  });
  return found;
}

// False when nothing holds the files, and also when some holder may not be closed. With three
// holders of which two are closable, those two are closed and the answer is still false.
bool forced_restart_session::resolve(const std::vector<fs::path>& files) {
  const auto found = find_file_holders(files);
  if (found.empty()) return false;
  closed_ = closable_holders(found);
  const bool all_closable = closed_.size() == found.size();
  // The call stands first so that the closable holders are closed even when others remain.
  return close_file_holders(closed_, true) && all_closable;
}

void forced_restart_session::restart() {
  restart_file_holders(closed_);
  // Forgetting them makes a second call start nothing.
  closed_.clear();
}

}  // namespace setup
