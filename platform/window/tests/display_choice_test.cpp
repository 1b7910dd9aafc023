// Choosing the display when the X server named by DISPLAY cannot be reached.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/window/backend.hpp"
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
                      unreachable_display_case{"HeadlessAskedFor", "headless", true, 7, "^reported: \n$"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
