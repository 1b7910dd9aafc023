// The single-file setup program: which package it uses, what it says when its package is
// damaged, how it stores its package and what an install from it keeps.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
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

  static constexpr const char* archive_name = "{5B1D1C77-3B7F-4E55-9B4A-4A7B5A2B1C01}.7z";
  static constexpr std::size_t large_product = std::size_t(40) << 20;

  // The sample package as a single file whose product's files add `large_product` bytes that
  // no packing shrinks; `change` may add files to the product and change config.ini first.
  fs::path pack_large_product(
      const std::function<void(const fs::path& files, std::string& config)>& change = {});

  // Runs `command` with a runtime folder in memory of `size` bytes; nothing when it cannot be
  // mounted. `left_nothing`: the folder was empty afterwards.
  std::optional<int> run_with_runtime_folder_of(std::uintmax_t size, const std::string& command,
                                                std::string& errors, bool& left_nothing) const {
    const fs::path runtime = root_ / "small-runtime";
    fs::create_directories(runtime);
    if (::mount("tmpfs", runtime.c_str(), "tmpfs", 0,
                ("size=" + std::to_string(size) + ",mode=0700").c_str()) != 0)
      return std::nullopt;
    const int code = run("env 'XDG_RUNTIME_DIR=" + runtime.string() + "' " + command, &errors);
    left_nothing = fs::is_empty(runtime);
    ::umount2(runtime.c_str(), MNT_DETACH);
    return code;
  }
};

// Writes the files below `folder` as a 7z archive that stores them as they are.
void write_stored_7z(const fs::path& folder, const fs::path& output) {
  archive* a = archive_write_new();
  archive_write_set_format_7zip(a);
  archive_write_set_format_option(a, "7zip", "compression", "store");
  archive_write_open_filename(a, output.c_str());
  for (const auto& file : fs::recursive_directory_iterator(folder)) {
    if (!file.is_regular_file()) continue;
    std::ifstream in(file.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, fs::relative(file.path(), folder).c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, la_int64_t(bytes.size()));
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

fs::path SingleFile::pack_large_product(
    const std::function<void(const fs::path& files, std::string& config)>& change) {
  fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", root_ / "pkg", fs::copy_options::recursive);
  const fs::path archive = root_ / "pkg" / archive_name;
  const fs::path files = root_ / "files";
  fs::create_directory(files);
  EXPECT_EQ(setup::extract_7z_archive(archive, files).hr, 0);
  {
    std::string bytes(large_product, '\0');
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i < large_product; i += 8) {
      const std::uint64_t r = random();
      std::memcpy(&bytes[i], &r, 8);
    }
    std::ofstream(files / "product.bin", std::ios::binary) << bytes;
  }
  if (change) {
    std::stringstream text;
    text << std::ifstream(root_ / "pkg" / "config.ini").rdbuf();
    std::string config = text.str();
    change(files, config);
    std::ofstream(root_ / "pkg" / "config.ini") << config;
  }
  fs::remove(archive);
  write_stored_7z(files, archive);
  const fs::path single = root_ / "setup-sample";
  EXPECT_EQ(pack(root_ / "pkg", single), 0);
  return single;
}

}  // namespace

TEST_F(SingleFile, AProgramUsesItsOwnPackageAndSaysWhenItIsDamaged) {
  // The program's own package stops at its system requirement (5); the one beside it cannot be
  // read (4, "cannot read its package").
  write_config("RequiredOSVersion=9999\n");
  // With the package's own archive, which is a 7z archive stored inside it.
  const char* archive = "{5B1D1C77-3B7F-4E55-9B4A-4A7B5A2B1C01}.7z";
  fs::copy_file(fs::path(TESS_SOURCE_DIR "/setup/host/tests/package") / archive, root_ / "pkg" / archive);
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

  enum class damage { none, truncated, flipped, first_byte_flipped };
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
      // The package's own archive, stored inside, is no package.
      {"the first byte of the package changed", single, damage::first_byte_flipped, "", 4, "is damaged"},
  };
  for (const auto& c : cases) {
    if (c.done == damage::truncated) fs::resize_file(single, *region->end - 300);
    if (c.done == damage::flipped || c.done == damage::first_byte_flipped) {
      ASSERT_EQ(pack(root_ / "pkg", single), 0);
      std::fstream file(single, std::ios::in | std::ios::out | std::ios::binary);
      // Inside config.ini, the first file of the stored archive, or the archive's first byte.
      const bool first = c.done == damage::first_byte_flipped;
      file.seekg(std::streamoff(region->begin));
      const char byte = char(file.get());
      file.seekp(std::streamoff(first ? region->begin : region->begin + 32 + 40));
      file.put(first ? char(~byte) : '#');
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

// A runtime folder in memory with room for the product's files once installs from a single file:
// the package's archive stays in the program, and only the files it holds are unpacked.
TEST_F(SingleFile, ARuntimeFolderWithRoomForTheProductOnceIsEnough) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const fs::path single = pack_large_product();
  // Room for the program's copy and one and a half times the product.
  bool left_nothing = false;
  std::string errors;
  const auto code = run_with_runtime_folder_of(
      fs::file_size(TESS_SETUP_PROGRAM) + large_product * 3 / 2 + (std::size_t(4) << 20),
      "'" + single.string() + "' --allow-parallel -silent", errors, left_nothing);
  if (!code) GTEST_SKIP() << "no mount";
  EXPECT_EQ(*code, 0) << errors;
  EXPECT_TRUE(left_nothing);
  // The install keeps the archive, taken from the program.
  const fs::path kept = root_ / "data" / "qvx-software" / "Sample" / "Setup" / archive_name;
  ASSERT_TRUE(fs::is_regular_file(kept));
  EXPECT_EQ(fs::file_size(kept), fs::file_size(root_ / "pkg" / archive_name));
}

// An uninstall reads the archive the install kept where it is: a runtime folder with room for the
// program's copy and little else is enough, and the scripts it runs from the package still run;
// one without room for those scripts is named as such.
TEST_F(SingleFile, AnUninstallNeedsLittleMoreRoomInTheRuntimeFolderThanTheProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const fs::path single = pack_large_product([](const fs::path& files, std::string& config) {
    // A script of a file and one of the component, each adding a key that unregistering removes.
    std::ofstream(files / "Components" / "main" / "sample.rgs")
        << "HKCU { NoRemove Software { 'QVX Sample File' = s 'x' } }\n";
    std::ofstream(files / "Components" / "main" / "keys.rgs")
        << "HKCU { NoRemove Software { 'QVX Sample Keys' = s 'y' } }\n";
    config.replace(config.find("f1=sample*0\n"), 12, "f1=sample*2\nr1=keys.rgs\n");
  });
  std::string errors;
  ASSERT_EQ(run("'" + single.string() + "' --allow-parallel -silent", &errors), 0) << errors;
  const auto has_key = [](const char16_t* name) {
    HKEY key = nullptr;
    const bool found = RegOpenKeyExW(HKEY_CURRENT_USER, (std::u16string(u"Software\\") + name).c_str(), 0,
                                     KEY_READ, &key) == 0;
    if (found) RegCloseKey(key);
    return found;
  };
  ASSERT_TRUE(has_key(u"QVX Sample File"));
  ASSERT_TRUE(has_key(u"QVX Sample Keys"));

  const fs::path kept = root_ / "data" / "qvx-software" / "Sample" / "Setup";
  bool left_nothing = false;
  // Room for the program's copy and a little less than the reserve of free room (the file system
  // rounds the folder's size up to whole pages): the uninstall says that room is missing and
  // changes nothing.
  const auto short_of_room = run_with_runtime_folder_of(
      fs::file_size(TESS_SETUP_PROGRAM) * 16 / 15 - (std::size_t(64) << 10),
      "'" + (kept / "setup").string() + "' --allow-parallel -uninstall --yes", errors, left_nothing);
  if (!short_of_room) GTEST_SKIP() << "no mount";
  EXPECT_EQ(*short_of_room, 4) << errors;
  EXPECT_NE(errors.find("There is not enough space on the disk."), std::string::npos) << errors;
  EXPECT_TRUE(left_nothing);
  EXPECT_TRUE(fs::exists(kept / "setup"));
  EXPECT_TRUE(has_key(u"QVX Sample File"));
  EXPECT_TRUE(has_key(u"QVX Sample Keys"));

  // The program's copy and 4 MiB above the reserve of free room, a sixteenth of the folder's size.
  const auto code = run_with_runtime_folder_of(
      (fs::file_size(TESS_SETUP_PROGRAM) + (std::size_t(4) << 20)) * 16 / 15,
      "'" + (kept / "setup").string() + "' --allow-parallel -uninstall -silent", errors, left_nothing);
  if (!code) GTEST_SKIP() << "no mount";
  EXPECT_EQ(*code, 0) << errors;
  EXPECT_TRUE(left_nothing);
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_FALSE(has_key(u"QVX Sample File"));
  EXPECT_FALSE(has_key(u"QVX Sample Keys"));
}
