// The fixture of the end-to-end tests: a connection to the display and zentrad started from a
// fresh copy of its folder, waited for until its main window is shown, painted and focused.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "program_run.hpp"

namespace zentrad_tests {

class started_zentrad : public ::testing::Test {
 protected:
  explicit started_zentrad(std::filesystem::path program = TESS_ZENTRAD, std::vector<std::string> files = {})
      : program_(std::move(program)), files_(std::move(files)) {
    fresh_run();
  }

  void SetUp() override { ASSERT_TRUE(x.connected()) << "no X display"; }

  // A new copy of the program's folder (the last one is removed first).
  program_run& fresh_run() {
    run_.reset();
    run_.emplace(program_, files_);
    return *run_;
  }
  program_run& run() { return *run_; }

  // Starts the program and waits until its main window is shown with a painted menu bar and has
  // the keyboard focus; `failure` tells what did not come.
  bool start() {
    const auto before = x.viewable_top_levels();
    if (!run().start()) return failed("the program did not start");
    const auto shown = wait_new_framed(x, before, std::chrono::seconds(20), 200, 200);
    if (!shown) return failed("the main window was not shown");
    main = *shown;
    if (!wait_for_menu_bar(x, main, shot)) return failed("no menu bar was painted");
    if (!wait_focus(x, main)) return failed("the main window did not take the keyboard focus");
    with_main = x.viewable_top_levels();
    return true;
  }

  // Alt+F4 once the main window has the focus again: whether the program then exits with
  // status 0.
  bool close() {
    constexpr std::uint8_t key_alt = 64, key_f4 = 70;
    wait_focus(x, main);
    x.chord({key_alt, key_f4});
    const auto status = run().wait_exit(std::chrono::seconds(15));
    return status && *status == 0;
  }

  x11_client x;
  x_window main{};
  screen_image shot;                // the main window as first painted
  std::vector<x_window> with_main;  // the top-level windows once it was shown
  std::string failure;

 private:
  bool failed(std::string what) {
    failure = std::move(what);
    return false;
  }

  std::filesystem::path program_;
  std::vector<std::string> files_;
  std::optional<program_run> run_;
};

}  // namespace zentrad_tests
