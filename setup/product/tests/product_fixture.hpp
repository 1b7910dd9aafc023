// The fixture of the installer's end-to-end tests: a scratch home with machine-wide mutexes and
// a machine hive of its own, setup-tessaline run there, and a newer build of it. The product's
// programs run as on a machine without this build: the build tree and the checkout are empty
// folders for them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "vintrop/zentrad/tests/started_program.hpp"

class product_fixture : public ::testing::Test {
 protected:
  product_fixture() {
    std::filesystem::create_directory(home.root() / "shm");
    ::chmod((home.root() / "shm").c_str(), 01777);
  }

  // The environment of setup and of the installed program, on the X display or without one.
  std::vector<std::string> environment(bool on_display) const {
    return home.environment(on_display,
                            {"TESSALINE_MACHINE_ROOT=" + (home.root() / "machine").string(),
                             "TESS_GLOBAL_MUTEX_FOLDER=" + (home.root() / "shm").string(),
                             "TESS_SESSION_HOOK=record:" + (home.root() / "session.txt").string()});
  }

  std::filesystem::path install_folder() const { return home.data() / "qvx-software" / "Tessaline"; }
  std::filesystem::path launcher() const {
    return home.data() / "applications" / "Tessaline" / "Tessaline.desktop";
  }

  // A program of the product started in a mount namespace of its own where the build tree and
  // the checkout are empty: as root, as CI runs; otherwise as root of a user namespace of its own
  // that is this user again for the program.
  std::unique_ptr<zentrad_tests::started_program> start_without_build_tree(
      const std::filesystem::path& program, const std::vector<std::string>& arguments,
      const std::vector<std::string>& variables, const std::filesystem::path& errors) const {
    // The deeper folder first, so that the other one is still there to be covered.
    std::string hidden[] = {TESS_BUILD_DIR, TESS_SOURCE_DIR};
    if (hidden[1].size() > hidden[0].size()) std::swap(hidden[0], hidden[1]);
    std::vector<std::string> argv{"-m", "--propagation", "private"};
    std::string back_to_user;
    if (::geteuid() != 0) {
      argv.insert(argv.begin(), "--map-root-user");
      back_to_user = "unshare --map-user=" + std::to_string(::geteuid()) +
                     " --map-group=" + std::to_string(::getegid()) + " ";
    }
    argv.insert(argv.end(),
                {"/bin/sh", "-c",
                 "mount -t tmpfs hidden \"$1\" && mount -t tmpfs hidden \"$2\" && shift 2 && exec " +
                     back_to_user + "\"$@\"",
                 "sh", hidden[0], hidden[1], program.string()});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<zentrad_tests::started_program>("/usr/bin/unshare", argv, variables, errors);
  }

  // setup-tessaline copied out of the build tree.
  std::filesystem::path installer() const {
    const auto copy = home.root() / "setup-tessaline";
    if (!std::filesystem::exists(copy)) std::filesystem::copy_file(TESS_SETUP_TESSALINE, copy);
    return copy;
  }

  // Runs an installer to its end, without a display; its exit code (-1 when it did not end).
  int run_setup(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                std::string* errors = nullptr) const {
    const auto file = home.root() / "setup-errors.txt";
    std::filesystem::remove(file);
    const auto started = start_without_build_tree(program, arguments, environment(false), file);
    zentrad_tests::started_program& setup = *started;
    const auto code = setup.wait_exit(std::chrono::seconds(120));
    if (errors) *errors = setup.errors();
    return code.value_or(-1);
  }

  // The BUILD of the installed copy's package.
  std::string installed_build() const {
    std::smatch m;
    const std::string config = zentrad_tests::read_file(install_folder() / "Setup" / "config.ini");
    return std::regex_search(config, m, std::regex("\nBUILD=([0-9]+)")) ? m[1].str() : "";
  }

  // setup-tessaline of the next build number: the package with BUILD and the component's version
  // one higher, appended to setup again.
  std::filesystem::path next_build() const {
    namespace fs = std::filesystem;
    const fs::path folder = home.root() / "next", program = home.root() / "setup-tessaline-next";
    fs::copy(TESS_PRODUCT_PACKAGE, folder, fs::copy_options::recursive);
    std::string config = zentrad_tests::read_file(folder / "config.ini");
    std::smatch m;
    if (std::regex_search(config, m, std::regex("\nBUILD=([0-9]+)")))
      config.replace(std::size_t(m.position(1)), std::size_t(m.length(1)),
                     std::to_string(std::stoi(m[1]) + 1));
    if (std::regex_search(config, m, std::regex("\nversion=[0-9]+\\.[0-9]+\\.[0-9]+\\.([0-9]+)")))
      config.replace(std::size_t(m.position(1)), std::size_t(m.length(1)),
                     std::to_string(std::stoi(m[1]) + 1));
    std::ofstream(folder / "config.ini", std::ios::trunc) << config;
    const std::string pack = "'" TESS_SETUPHOST_PROGRAM "' pack '" TESS_SETUP_PROGRAM "' '" +
                             folder.string() + "' '" + program.string() + "' >/dev/null";
    return std::system(pack.c_str()) == 0 ? program : fs::path();
  }

  zentrad_tests::scratch_home home;
};
