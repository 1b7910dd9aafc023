// vornhost http-get and manifest run as separate processes, with their exit codes and output.
#ifdef VORNHOST_PATH
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/base/unique_fd.hpp"
#include "vorn/core/net/tests/net_test_support.hpp"
#include "vorn/core/net/tests/test_server.hpp"

// Each test starts the program through run_vornhost, which blocks until the child has ended and
// returns its exit code with both output streams. The first test serves its pages from a local
// HTTPS server and hands that server's authority file to the child in SSL_CERT_FILE; the second
// reads manifests from disk.
extern char** environ;

namespace {

struct run_result {
  // -1 also stands for a failed pipe or spawn and for a child that did not end by exiting.
  int exit_code = -1;
  std::string out, err;
};

run_result run_vornhost(std::vector<std::string> args, const std::string& cert_file = {}) {
  args.insert(args.begin(), VORNHOST_PATH);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not change between here and the
  // spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  // An inherited SSL_CERT_FILE is dropped even when cert_file is empty, so the run without an
  // authority does not depend on the caller's environment.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 14) != "SSL_CERT_FILE=") env_text.push_back(*e);
  if (!cert_file.empty()) env_text.push_back("SSL_CERT_FILE=" + cert_file);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies at 1 and 2 do not inherit O_CLOEXEC and stay open in the child, while the original
  // pipe ends close on exec.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, its reads would never reach end of file and the loop below
  // would not finish.
  tess::close_fd(out[1]);  // the child's ends
  tess::close_fd(err[1]);
  const tess::unique_fd out_read(out[0]), err_read(err[0]);
  run_result r;
  if (rc == 0) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_count = 2;
    // Both pipes are drained together: a child blocked on a full stderr pipe would never close
    // stdout.
    while (open_count > 0 && poll(fds, 2, -1) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[i]->append(buf, std::size_t(n));
        } else {
          // poll skips a negative descriptor; out_read and err_read still own and close the real
          // one.
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return r;
}

}  // namespace

TEST(VornhostNet, HttpGetPrintsTheBodyOrTheError) {
  vorn::net::testing::https_server srv;
  srv.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello\n", "text/plain");
  });
  srv.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  srv.start();
  const auto ok = run_vornhost({"http-get", srv.base() + "hello"}, srv.ca_file());
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(ok.out, "hello\n");

  const auto missing = run_vornhost({"http-get", srv.base() + "missing"}, srv.ca_file());
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.err.find("HTTP status 404"), std::string::npos) << missing.err;

  // Without the test authority the server's certificate is not trusted.
  const auto untrusted = run_vornhost({"http-get", srv.base() + "hello"});
  EXPECT_NE(untrusted.exit_code, 0);
  EXPECT_TRUE(untrusted.out.empty());

  const auto plain = run_vornhost({"http-get", "http://127.0.0.1:9/"});
  EXPECT_NE(plain.exit_code, 0);
  EXPECT_NE(plain.err.find("only HTTPS"), std::string::npos) << plain.err;
}

TEST(VornhostNet, ManifestReadErrorsExitWithTwo) {
  vorn::net::testing::temp_folder folder;
  const auto bad = folder.path / "bad.json";
  std::ofstream(bad) << R"({"Version": "3.1"})";
  const auto r = run_vornhost({"manifest", bad.string()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("Number expected"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());

  const auto good = run_vornhost({"manifest", std::string(NET_TEST_DATA) + "/manifest.json"});
  EXPECT_EQ(good.exit_code, 0);
  // The 18 characters take in the line break and the next line's first letter, so a version with
  // further digits would not match.
  EXPECT_EQ(good.out.substr(0, 18), "version=3.1.2.45\nu");
}
#endif
