// Choosing the display when the X server named by DISPLAY cannot be reached.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/base/unique_fd.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/session.hpp"
#include "platform/window/tests/unanswered_display.hpp"

namespace {

struct unreachable_display_case {
  const char* name;
  const char* forced;  // TESS_DISPLAY, or null
  bool reported;       // open_display asked first
  int exit_code;       // 7: went on
  const char* said;    // standard error, where "@" stands for the display
};

class DisplayChoiceWithoutServer : public ::testing::TestWithParam<unreachable_display_case> {};

TEST_P(DisplayChoiceWithoutServer, EndsNamingTheDisplayUnlessHeadlessWasAskedForOrTheFailureReported) {
  const unreachable_display_case& c = GetParam();
  const std::string display = tess::testing::unanswered_display();
  std::string said = c.said;
  if (const auto at = said.find('@'); at != std::string::npos) said.replace(at, 1, display);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DISPLAY", display.c_str(), 1);
        c.forced ? ::setenv("TESS_DISPLAY", c.forced, 1) : ::unsetenv("TESS_DISPLAY");
        if (c.reported)
          std::fprintf(stderr, "reported: %s\n", tess::winsys::open_display().value_or("").c_str());
        tess::winsys::choose_display_backend();
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(c.exit_code), said);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, DisplayChoiceWithoutServer,
    ::testing::Values(unreachable_display_case{"Forced", "x11", false, 1,
                                               "^platform_window_tests: cannot open the X display \"@\"\n$"},
                      unreachable_display_case{"FromDisplay", nullptr, false, 1,
                                               "^platform_window_tests: cannot open the X display \"@\"\n$"},
                      unreachable_display_case{"Reported", nullptr, true, 7,
                                               "^reported: cannot open the X display \"@\"\n$"},
                      unreachable_display_case{"HeadlessAskedFor", "headless", true, 7, "^reported: \n$"},
                      unreachable_display_case{
                          "UnknownChoice", "X11", false, 1,
                          "^platform_window_tests: TESS_DISPLAY is \"X11\", which names no "
                          "display \\(x11 or headless\\)\n$"},
                      unreachable_display_case{"EmptyChoice", "", false, 1,
                                               "^platform_window_tests: TESS_DISPLAY is \"\", which names no "
                                               "display \\(x11 or headless\\)\n$"},
                      unreachable_display_case{"UnknownChoiceReported", "X11", true, 7,
                                               "^reported: TESS_DISPLAY is \"X11\", which names no display "
                                               "\\(x11 or headless\\)\n$"}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that takes the connection and never answers (a stopped X server) holds the display's
// opening: a termination signal then ends the wait, and the program can end as asked.
TEST(DisplayChoiceWithoutAnswer, ATerminationSignalEndsTheWaitForTheServer) {
  // Below the numbers the other tests take for a display nobody answers.
  const std::string display = tess::testing::unanswered_display(28000 - int(::getpid() % 1000));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(10);  // a hang ends the child by SIGALRM
        // The display's socket in the abstract namespace, where the X library looks first.
        const std::string path = "/tmp/.X11-unix/X" + display.substr(1);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        const tess::unique_fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::bind(server.get(), reinterpret_cast<const sockaddr*>(&address),
                   socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size())) != 0 ||
            ::listen(server.get(), 1) != 0)
          std::_Exit(2);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("TESS_DISPLAY");
        tess::winsys::end_session_on_termination_signals();
        std::thread([fd = server.get()] {
          const tess::unique_fd taken(::accept(fd, nullptr, nullptr));
          ::kill(::getpid(), SIGTERM);
          ::pause();  // holds the connection, unanswered
        }).detach();
        tess::winsys::open_display();
        std::_Exit(tess::winsys::session_ended() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
