// Points HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE at a fresh temporary folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/registry/hive_location.hpp"
#include "platform/registry/registry.hpp"

class registry_test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "tess-reg-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in templ's own buffer, so the string has to be
    // writable.
    folder_ = mkdtemp(templ.data());
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    tess::registry::set_machine_root(folder_ / "machine");
  }
  void TearDown() override {
    // With an error_code a failed removal does not throw out of TearDown and so cannot fail the
    // test.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::filesystem::path folder_;
};
