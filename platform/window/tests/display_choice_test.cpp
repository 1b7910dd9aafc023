// Choosing the display when the X server named by DISPLAY cannot be reached.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "platform/window/backend.hpp"

namespace {

struct unreachable_display_case {
  const char* forced;  // TESS_DISPLAY, or null
  int exit_code;
  const char* message;
};

class DisplayChoiceWithoutServer : public ::testing::TestWithParam<unreachable_display_case> {};

TEST_P(DisplayChoiceWithoutServer, EndsWhenX11WasForcedAndGoesOnHeadlessOtherwise) {
  const unreachable_display_case& c = GetParam();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DISPLAY", ":32761", 1);  // no server listens there
        if (c.forced != nullptr)
          ::setenv("TESS_DISPLAY", c.forced, 1);
        else
          ::unsetenv("TESS_DISPLAY");
        tess::winsys::choose_display_backend();
        std::_Exit(7);  // went on
      },
      ::testing::ExitedWithCode(c.exit_code), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, DisplayChoiceWithoutServer,
    ::testing::Values(
        unreachable_display_case{"x11", 1,
                                 "TESS_DISPLAY=x11, but the X display \":32761\" could not be opened"},
        unreachable_display_case{nullptr, 7, "windows stay headless"}),
    [](const auto& info) { return std::string(info.param.forced ? "Forced" : "FromDisplay"); });

}  // namespace
