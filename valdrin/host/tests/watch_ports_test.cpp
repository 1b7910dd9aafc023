// `valdrinhost watch-ports` in a process of its own over this test's umockdev testbed (run
// under umockdev-wrapper, which the child inherits): a burst of uevents is one refresh.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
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

// Whether every unix socket bound in `folder` under a name starting with "event" has an empty
// receive queue, and how many there are; nullopt when the kernel could not be asked. umockdev's
// preload binds such a socket in the testbed's folder for each uevent socket of a program.
struct event_sockets {
  int count = 0;
  bool all_empty = true;
};
std::optional<event_sockets> event_sockets_in(const std::string& folder) {
  const tess::unique_fd diag(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!diag) return std::nullopt;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_UNIX;
  ask.request.udiag_states = ~0u;
  ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_RQLEN;
  if (send(diag.get(), &ask, sizeof ask, 0) != ssize_t(sizeof ask)) return std::nullopt;
  const std::string prefix = folder + "/event";
  event_sockets found;
  alignas(nlmsghdr) char buffer[32768];
  while (true) {
    const ssize_t n = recv(diag.get(), buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    int left = int(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) return found;
      if (h->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      const auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
      int attributes_left = int(h->nlmsg_len) - int(NLMSG_LENGTH(sizeof *message));
      std::string_view name;
      std::optional<unix_diag_rqlen> queue;
      for (auto* a = reinterpret_cast<const rtattr*>(message + 1); RTA_OK(a, attributes_left);
           a = RTA_NEXT(a, attributes_left)) {
        if (a->rta_type == UNIX_DIAG_NAME) {
          name = std::string_view(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a));
        } else if (a->rta_type == UNIX_DIAG_RQLEN && RTA_PAYLOAD(a) >= sizeof(unix_diag_rqlen)) {
          queue.emplace();
          std::memcpy(&*queue, RTA_DATA(a), sizeof *queue);
        }
      }
      if (!name.starts_with(prefix) || !queue) continue;
      ++found.count;
      // For a datagram socket the kernel answers the size of the first datagram waiting.
      if (queue->udiag_rqueue != 0) found.all_empty = false;
    }
  }
}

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
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  const std::string folder = root;
  g_free(root);
  // True once the child has a uevent socket and has read everything sent to it.
  auto caught_up = [&] {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      const auto sockets = event_sockets_in(folder);
      if (sockets && sockets->count > 0 && sockets->all_empty) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };
  start_watching();
  child_output output(pipe_.get());
  ASSERT_TRUE(caught_up()) << "watch-ports never listened for uevents";
  // It is watching once a single change reaches it (one made while it still lists the ports
  // may go unreported).
  bool watching = false;
  for (int attempt = 0; attempt < 20 && !watching; ++attempt) {
    uevent("add");
    watching = output.next_line(3s) == "refresh";
  }
  ASSERT_TRUE(watching) << "watch-ports never reported a change";

  // 1000 uevents as fast as the child takes them, far below the quiet second. umockdev's sender
  // gives up when the child's socket queue is full (it holds 10 datagrams by default), so each
  // few go out only once the child has read what came before.
  for (int i = 0; i < 500; ++i) {
    if (i % 4 == 0) {
      ASSERT_TRUE(caught_up()) << "watch-ports stopped reading uevents";
    }
    uevent("remove");
    uevent("add");
  }
  EXPECT_EQ(output.next_line(30s), "refresh");
  // Nothing more follows once the burst is over.
  EXPECT_EQ(output.next_line(3s), "");
}

}  // namespace
