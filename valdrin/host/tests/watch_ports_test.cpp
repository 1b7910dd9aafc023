// `valdrinhost watch-ports` in a process of its own over this test's umockdev testbed (run
// under umockdev-wrapper, which the child inherits): a burst of uevents is one refresh.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/base/unique_fd.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The child's output, line by line.
class child_output {
 public:
  explicit child_output(int fd) : fd_(fd) {}
  // The next line, or "" when none came within `timeout`.
  std::string next_line(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (const auto at = buffer_.find('\n'); at != std::string::npos) {
        std::string line = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[256];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

class WatchPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    testbed_ = umockdev_testbed_new();
    ASSERT_TRUE(umockdev_in_mock_environment()) << "run under umockdev-wrapper";
    gchar* usb =
        umockdev_testbed_add_device(testbed_, "usb", "1-1", nullptr, "idVendor", "0403", "idProduct", "6001",
                                    "serial", "A1", nullptr, "DEVTYPE", "usb_device", nullptr);
    gchar* port = umockdev_testbed_add_device(testbed_, "tty", "ttyUSB0", usb, nullptr, "DEVNAME",
                                              "/dev/ttyUSB0", nullptr);
    port_ = port;
    g_free(usb);
    g_free(port);
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    pipe_.reset();
    g_object_unref(testbed_);
  }

  // Starts watch-ports for long enough; its output is read through pipe_.
  void start_watching() {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    char* argv[] = {const_cast<char*>(TESS_VALDRINHOST), const_cast<char*>("watch-ports"),
                    const_cast<char*>("120"), nullptr};
    ASSERT_EQ(posix_spawn(&child_, TESS_VALDRINHOST, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    tess::close_fd(fds[1]);  // the child's end
    pipe_.reset(fds[0]);
  }

  void uevent(const char* action) { umockdev_testbed_uevent(testbed_, port_.c_str(), action); }

  UMockdevTestbed* testbed_ = nullptr;
  std::string port_;
  pid_t child_ = -1;
  tess::unique_fd pipe_;
};

TEST_F(WatchPorts, ABurstOfUeventsInAnotherProcessIsOneRefresh) {
  start_watching();
  child_output output(pipe_.get());
  // The child is watching once a single change reaches it.
  bool watching = false;
  for (int attempt = 0; attempt < 20 && !watching; ++attempt) {
    uevent("add");
    watching = output.next_line(3s) == "refresh";
  }
  ASSERT_TRUE(watching) << "watch-ports never reported a change";

  // 1000 uevents a few milliseconds apart, far below the quiet second: umockdev's sender
  // stalls when the receiving socket's short queue is full, so the child must keep up.
  for (int i = 0; i < 500; ++i) {
    uevent("remove");
    std::this_thread::sleep_for(3ms);
    uevent("add");
    std::this_thread::sleep_for(3ms);
  }
  EXPECT_EQ(output.next_line(30s), "refresh");
  // Nothing more follows once the burst is over.
  EXPECT_EQ(output.next_line(3s), "");
}

}  // namespace
