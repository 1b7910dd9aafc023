// Files in use: the processes that run, map or hold open files an operation must replace, and
// ending and restarting them (what setup offers when a file it changes is busy).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace setup {

struct file_holder {
  pid_t pid = 0;
  uid_t uid = 0;
  std::string name;  // its command name
  std::vector<std::string> argv;
  std::vector<std::string> environment;
  std::string working_directory;
};

// Whether an environment entry ("NAME=value") is one of the variables setup hands to its working
// copy; programs setup starts never inherit them.
bool is_hand_over_variable(std::string_view entry);

// The processes whose program, mapped files or open descriptors are one of `files` (compared by
// device and inode); this process and its ancestors are left out.
std::vector<file_holder> find_file_holders(const std::vector<std::filesystem::path>& files);

// The processes that hold open a file whose path `holds_open` accepts and run or map a regular
// file below `folder` (compared by device and inode): which programs of a folder really run,
// whatever names and locks other processes show. Only root sees every user's processes.
std::vector<pid_t> processes_running_from(
    const std::filesystem::path& folder, const std::function<bool(const std::filesystem::path&)>& holds_open);

// The user setup acts for: PKEXEC_UID in a root process started through pkexec, else the real user.
uid_t invoking_user();

// The holders setup may end: the invoking user's own programs; never process 1 or the leader of
// another session.
std::vector<file_holder> closable_holders(const std::vector<file_holder>& holders);

// Asks each holder to end (SIGTERM) and waits up to `wait`; with `force` the ones still running
// are then killed. True when all have ended.
bool close_file_holders(const std::vector<file_holder>& holders, bool force,
                        std::chrono::milliseconds wait = std::chrono::seconds(10));

// Starts the ended holders again from their argument vector, folder and environment. Only for
// holders of this process's user, and never from a root process.
void restart_file_holders(const std::vector<file_holder>& holders);

// The programs and libraries running processes run or map (device and inode), this process and
// its ancestors left out: read from /proc once, then asked per file.
class mapped_file_index {
 public:
  static std::unique_ptr<mapped_file_index> take();
  bool contains(dev_t device, ino_t inode) const { return files_.contains({device, inode}); }

 private:
  std::set<std::pair<dev_t, ino_t>> files_;
};

// The silent stand-in for a restart session: ends the holders of the files by force (only those
// closable_holders allows) and restarts them afterwards.
class forced_restart_session {
 public:
  // False when nobody holds the files (nothing to retry), when a holder may not be ended, or when
  // they could not be ended.
  bool resolve(const std::vector<std::filesystem::path>& files);
  void restart();

 private:
  std::vector<file_holder> closed_;
};

}  // namespace setup
