// A stand-in for pkexec in tests: installed setuid root, it runs the absolute program it is
// given as root, with PKEXEC_UID naming the calling user and an environment reduced to an
// allow-list (the test hooks, the test's own folders and sanitizer options). Exit 127 when the
// program is not absolute or cannot be started, 126 when it cannot become root.
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] != '/') return 127;
  const uid_t caller = ::getuid();
  if (::setgid(0) != 0 || ::setuid(0) != 0) return 126;
  static const char* const allowed[] = {
      "TESSALINE_MACHINE_ROOT",
      "TESS_SETUP_RUNTIME_ROOT",
      "TESS_SESSION_HOOK",
      "TESS_OS_VERSION",
      "HOME",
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
  ::execve(argv[1], argv + 1, envp.data());
  return 127;
}
