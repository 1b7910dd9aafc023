// The single-file setup program: which package it uses, what it says when its package is
// damaged, how it stores its package and what an install from it keeps.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "setup/engine/payload.hpp"
#include "setup/engine/tests/package_fixture.hpp"

namespace fs = std::filesystem;

namespace {

class SingleFile : public package_fixture {
 protected:
  void SetUp() override {
    package_fixture::SetUp();
    set_program_environment("headless");
  }

  // Runs a command line in a shell, keeping what it wrote on standard error; returns the exit code.
  int run(const std::string& command, std::string* errors = nullptr) const {
    const fs::path file = root_ / "errors.txt";
    const int status = std::system((command + " 2>'" + file.string() + "'").c_str());
    std::ifstream in(file);
    if (errors) errors->assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int pack(const fs::path& package, const fs::path& output) const {
    return run("'" TESS_SETUPHOST_PROGRAM "' pack '" TESS_SETUP_PROGRAM "' '" + package.string() + "' '" +
               output.string() + "'");
  }
};

}  // namespace

TEST_F(SingleFile, AProgramUsesItsOwnPackageAndSaysWhenItIsDamaged) {
  // The program's own package stops at its system requirement (5); the one beside it cannot be
  // read (4, "cannot read its package").
  write_config("RequiredOSVersion=9999\n");
  const fs::path folder = root_ / "downloads", single = folder / "setup-sample";
  fs::create_directory(folder);
  ASSERT_EQ(pack(root_ / "pkg", single), 0);
  std::ofstream(folder / "config.ini") << "\x01 not a configuration\n";
  const auto region = setup::find_appended_package(single);
  ASSERT_TRUE(region);
  fs::copy_file(TESS_SETUP_PROGRAM, folder / "plain");
  fs::create_directory(root_ / "own");
  fs::copy_file(root_ / "pkg" / "config.ini", root_ / "own" / "config.ini");
  fs::copy_file(TESS_SETUP_PROGRAM, root_ / "own" / "plain");

  enum class damage { none, truncated, flipped };
  const struct {
    const char* name;
    fs::path program;
    damage done;
    std::string args;
    int code;
    const char* message;
  } cases[] = {
      {"its own package, not the folder's", single, damage::none, "", 5, "requirements"},
      {"the folder --source names", single, damage::none, " --source '" + folder.string() + "'", 4,
       "cannot read its package"},
      {"a program without a package: the folder beside it", root_ / "own" / "plain", damage::none, "", 5,
       "requirements"},
      {"cut short while downloading", single, damage::truncated, "", 4, "is damaged"},
      {"bytes of the package changed", single, damage::flipped, "", 4, "is damaged"},
  };
  for (const auto& c : cases) {
    if (c.done == damage::truncated) fs::resize_file(single, *region->end - 300);
    if (c.done == damage::flipped) {
      ASSERT_EQ(pack(root_ / "pkg", single), 0);
      std::fstream file(single, std::ios::in | std::ios::out | std::ios::binary);
      // Inside config.ini, the first file of the stored archive.
      file.seekp(std::streamoff(region->begin + 32 + 40));
      file.put('#');
    }
    std::string errors;
    EXPECT_EQ(run("'" + c.program.string() + "' --allow-parallel -silent" + c.args, &errors), c.code)
        << c.name << "\n"
        << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << "\n" << errors;
  }
}

TEST_F(SingleFile, ThePackageIsStoredAsItIsAndAnInstallKeepsOneCopyOfIt) {
  fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", root_ / "pkg", fs::copy_options::recursive);
  // A package's archive that packing could shrink a thousandfold.
  const fs::path archive = root_ / "pkg" / "{5B1D1C77-3B7F-4E55-9B4A-4A7B5A2B1C01}.7z";
  const std::uintmax_t archive_size = fs::file_size(archive);
  const fs::path extra = root_ / "pkg" / "zeros.bin";
  std::ofstream(extra, std::ios::binary) << std::string(1 << 20, '\0');
  const fs::path single = root_ / "setup-sample";
  ASSERT_EQ(pack(root_ / "pkg", single), 0);
  const auto region = setup::find_appended_package(single);
  ASSERT_TRUE(region);
  EXPECT_GT(*region->end - region->begin, std::uint64_t(1) << 20);
  fs::remove(extra);
  ASSERT_EQ(pack(root_ / "pkg", single), 0);

  std::string errors;
  ASSERT_EQ(run("'" + single.string() + "' --allow-parallel -silent", &errors), 0) << errors;
  // Unattended, the unpacking is announced before it starts.
  EXPECT_NE(errors.find("unpacking the package"), std::string::npos) << errors;
  const fs::path kept = root_ / "data" / "qvx-software" / "Sample" / "Setup";
  // The program without its package, and the package's files once.
  EXPECT_FALSE(setup::find_appended_package(kept / "setup"));
  EXPECT_EQ(fs::file_size(kept / "setup"), fs::file_size(TESS_SETUP_PROGRAM));
  EXPECT_EQ(fs::file_size(kept / archive.filename()), archive_size);
  // What it kept removes the product.
  EXPECT_EQ(run("'" + (kept / "setup").string() + "' --allow-parallel -uninstall -silent", &errors), 0)
      << errors;
  EXPECT_FALSE(fs::exists(kept));
}
