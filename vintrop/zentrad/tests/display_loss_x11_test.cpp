// zentrad whose X server goes away ends as X clients do: with a failure, naming the display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "own_display.hpp"
#include "program_run.hpp"

namespace {

using namespace std::chrono_literals;

TEST(DisplayLossOnX11, TheProgramEndsWithAFailureNamingTheDisplay) {
  zentrad_tests::own_display display(false);
  ASSERT_TRUE(display.ready()) << "no X server of its own";
  // Read only after ready() holds: by then own_display has set DISPLAY to its server's number,
  // such as ":5", so the pointer is not null.
  const std::string name = std::getenv("DISPLAY");
  zentrad_tests::x11_client x;
  ASSERT_TRUE(x.connected());
  zentrad_tests::program_run run(TESS_ZENTRAD, {});
  const auto errors = run.home() / "errors.txt";
  ASSERT_TRUE(run.start(errors));
  // The window must be up first, so that the loss meets a running program and not one still
  // starting.
  ASSERT_TRUE(zentrad_tests::wait_until([&] { return x.find_titled("Tessaline").has_value(); }, 20s))
      << "the main window was not shown";
  // Returns once the server process has been reaped; x has lost its connection too, so the checks
  // below use only the exit status and the error file.
  display.end_server();
  const auto status = run.wait_exit(15s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, 1);
  EXPECT_NE(zentrad_tests::read_file(errors).find("the X display \"" + name + "\""), std::string::npos)
      << zentrad_tests::read_file(errors);
}

}  // namespace
