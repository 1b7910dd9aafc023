// The fixture of the product's tests on an X server of their own, with openbox or without a
// window manager: zentrad with valdrin started there and waited for until its main window is
// painted and has the keyboard focus.
#pragma once

#include <gtest/gtest.h>

#include "vintrop/zentrad/tests/own_display.hpp"
#include "vintrop/zentrad/tests/program_run.hpp"

namespace valdrin_tests {

// `Base` is the test's base class (::testing::Test, or TestWithParam for a parameterised test).
template <class Base>
class product_on_own_display : public Base {
 protected:
  explicit product_on_own_display(bool window_manager) : display{window_manager} {}

  void SetUp() override {
    ASSERT_TRUE(display.ready()) << "no X server of its own";
    ASSERT_TRUE(x.connected());
    ASSERT_TRUE(run.start());
    const auto shown = zentrad_tests::wait_focused_main_window(x);
    ASSERT_TRUE(shown.has_value()) << "the main window was not shown with the focus";
    main = *shown;
  }

  zentrad_tests::own_display display;
  zentrad_tests::x11_client x;  // on that display
  zentrad_tests::program_run run{TESS_ZENTRAD, {"valdrin.so", "valdrin.cdxv2", "verify.key", "decrypt.key"}};
  zentrad_tests::x_window main{};
};

// Under openbox.
class managed_product : public product_on_own_display<::testing::Test> {
 protected:
  managed_product() : product_on_own_display(true) {}
};

}  // namespace valdrin_tests
