// A stand-in for pkexec in tests. The build leaves it without privileges; a test gives a copy of
// it setuid root inside a folder of its own (mode 0700, owned by the test's user) and removes it
// afterwards. Such a copy elevates only that user, and only to run this build tree's setup
// program (given by its path or as an identical copy, as the temporary copy setup runs from):
// it runs that program as root with PKEXEC_UID naming the caller and an environment reduced to
// an allow-list (the test hooks, the test's own folders and sanitizer options). Exit 126 when it
// refuses, 127 when the program cannot be started.
#include <fcntl.h>
#include <grp.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/unique_fd.hpp"

namespace {

constexpr int refused = 126;
constexpr int not_started = 127;

// Whether the caller owns the folder this copy lies in and no one else may enter it.
bool caller_owns_our_folder(uid_t caller) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return false;
  struct stat st;
  return ::lstat(self.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == caller &&
         (st.st_mode & 07777) == 0700;
}

bool read_whole(const char* path, std::string& out) {
  const tess::unique_fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  struct stat st;
  bool ok = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
  char buffer[1 << 16];
  while (ok) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    ok = n > 0;
    if (ok) out.append(buffer, std::size_t(n));
  }
  return ok;
}

// Whether `program` is this build's setup: its path, or a file with the same bytes (read with
// the caller's rights).
bool is_our_setup(const char* program, uid_t caller) {
  if (std::string_view(program) == TESS_SETUP_PROGRAM) return true;
  std::string ours, theirs;
  if (!read_whole(TESS_SETUP_PROGRAM, ours)) return false;
  if (::seteuid(caller) != 0) return false;
  const bool read = read_whole(program, theirs);
  if (::seteuid(0) != 0) return false;
  return read && theirs == ours;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] != '/') return not_started;
  const uid_t caller = ::getuid();
  if (::geteuid() != 0 || !caller_owns_our_folder(caller) || !is_our_setup(argv[1], caller)) return refused;
  if (::setgroups(0, nullptr) != 0 || ::setgid(0) != 0 || ::setuid(0) != 0) return refused;
  static const char* const allowed[] = {
      "TESSALINE_MACHINE_ROOT",
      "TESS_SETUP_RUNTIME_ROOT",
      "TESS_SESSION_HOOK",
      "TESS_OS_VERSION",
      "TESS_SETUP_KILL_AT",
      "TESS_GLOBAL_MUTEX_FOLDER",
      "HOME",
      "TESS_ROOT_HOME",
      "XDG_CONFIG_HOME",
      "XDG_DATA_HOME",
      "XDG_STATE_HOME",
      // a sanitizer build's options (its suppressions)
      "ASAN_OPTIONS",
      "LSAN_OPTIONS",
      "UBSAN_OPTIONS",
      "TSAN_OPTIONS",
  };
  std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                          "PKEXEC_UID=" + std::to_string(caller)};
  for (const char* name : allowed)
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = TESS_SETUP_PROGRAM;
  argv[1] = program.data();
  ::execve(program.c_str(), argv + 1, envp.data());
  return not_started;
}
