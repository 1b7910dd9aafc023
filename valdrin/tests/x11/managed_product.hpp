// The fixture of the product's tests under a window manager: an X server of the test's own with
// openbox, zentrad with valdrin started on it and waited for until its main window is painted
// and has the keyboard focus.
#pragma once

#include <gtest/gtest.h>

#include "vintrop/zentrad/tests/own_display.hpp"
#include "vintrop/zentrad/tests/program_run.hpp"

namespace valdrin_tests {

class managed_product : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.ready()) << "no X server of its own";
    ASSERT_TRUE(x.connected());
    ASSERT_TRUE(run.start());
    const auto shown = zentrad_tests::wait_focused_main_window(x);
    ASSERT_TRUE(shown.has_value()) << "the main window was not shown with the focus";
    main = *shown;
  }

  zentrad_tests::own_display display{true};
  zentrad_tests::x11_client x;  // on that display
  zentrad_tests::program_run run{TESS_ZENTRAD, {"valdrin.so", "valdrin.cdxv2", "verify.key", "decrypt.key"}};
  zentrad_tests::x_window main{};
};

}  // namespace valdrin_tests
