// Starting programs that outlive setup's run.
#include "setup/engine/detached_start.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/base/child_signals.hpp"
#include "platform/base/thread_start.hpp"

namespace setup {

bool start_detached(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    const std::filesystem::path& folder) {
  if (argv.empty()) return false;
  // These arrays only point into the caller's strings, which must stay unchanged until the spawn
  // returns; both need the closing null pointer.
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Opened under the numbers 0, 1 and 2 in the child only; setup's own streams stay as they are.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  tess::give_default_signals(attributes);
  pid_t pid = 0;
  // The path is used without a PATH search, and `env` replaces setup's environment entirely. The
  // error comes back as the return value, not in errno.
  const int err = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Tested after both spawn objects are destroyed, so a failed start releases them too.
  if (err != 0) return false;
  // Reaped when it ends, so no zombie stays while setup runs on.
  tess::start_thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace setup
