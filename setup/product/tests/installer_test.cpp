// setup-tessaline without a display: it installs the whole program folder for the user with a
// launcher, upgrades to the next build and uninstalls, leaving no program file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "product_fixture.hpp"
#include "vintrop/update/installer_download.hpp"

namespace fs = std::filesystem;

namespace {

std::set<std::string> files_below(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).string());
  return files;
}

// The library search paths (RPATH and RUNPATH) that readelf shows in an ELF file, one line each.
std::string library_paths(const fs::path& file) {
  std::string paths;
  const std::string command = "readelf -d '" + file.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char line[4096];
  while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    const std::string text = line;
    const auto open = text.find('['), close = text.rfind(']');
    if ((text.find("(RPATH)") != std::string::npos || text.find("(RUNPATH)") != std::string::npos) &&
        open != std::string::npos && close > open)
      paths += (paths.empty() ? "" : "\n") + text.substr(open + 1, close - open - 1);
  }
  return paths;
}

class TessalineInstaller : public product_fixture {};

}  // namespace

TEST_F(TessalineInstaller, InstallsTheProgramFolderWithALauncherUpgradesAndUninstallsLeavingTheSettings) {
  std::string errors;
  ASSERT_EQ(run_setup(installer(), {"-silent"}, &errors), 0) << errors;
  const auto installed = files_below(install_folder());
  for (const char* file :
       {"zentrad", "brellow", "valdrin.so", "vuvurizo.so", "valdrin.cdxv2", "vuvurizo.cdxv2", "verify.key",
        "decrypt.key", "update.key", "help/zentrad/index.html", "help/vuvurizo/index.html",
        "libplatform_base.so", "libplatform_devices.so", "Setup/setup", "Setup/config.ini", "Setup/icon.png"})
    EXPECT_TRUE(installed.contains(file)) << file;
  for (const char* secret : {"sign.key", "update-sign.key"})
    EXPECT_FALSE(installed.contains(secret)) << secret;
  for (const char* program : {"zentrad", "brellow"})
    EXPECT_EQ(::access((install_folder() / program).c_str(), X_OK), 0) << program;
  const std::string entry = zentrad_tests::read_file(launcher());
  EXPECT_NE(entry.find("\nName=Tessaline\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=\"" + (install_folder() / "zentrad").string() + "\"\n"), std::string::npos)
      << entry;
  EXPECT_NE(entry.find("\nIcon=" + (install_folder() / "Setup" / "icon.png").string() + "\n"),
            std::string::npos)
      << entry;
  // The installed setup is the installer's program, which runs as one file.
  EXPECT_TRUE(zentrad_tests::read_file(install_folder() / "Setup" / "setup") ==
              zentrad_tests::read_file(TESS_SETUP_PROGRAM));
  // Each program and library searches its own folder and the system's, never the build tree.
  for (const auto& file : installed) {
    if (zentrad_tests::read_file(install_folder() / file).substr(0, 4) !=
        "\x7f"
        "ELF")
      continue;
    const std::string paths = library_paths(install_folder() / file);
    EXPECT_TRUE(paths.empty() || paths == "$ORIGIN") << file << ": " << paths;
  }
  const std::string build = installed_build();
  ASSERT_FALSE(build.empty());

  const fs::path next = next_build();
  ASSERT_FALSE(next.empty());
  ASSERT_EQ(run_setup(next, {"-silent"}, &errors), 0) << errors;
  EXPECT_EQ(installed_build(), std::to_string(std::stoi(build) + 1));
  EXPECT_EQ(files_below(install_folder()), installed);

  const auto settings = files_below(home.config());
  ASSERT_EQ(run_setup(install_folder() / "Setup" / "setup", {"-uninstall", "-silent"}, &errors), 0) << errors;
  EXPECT_FALSE(fs::exists(home.data() / "qvx-software"));
  EXPECT_FALSE(fs::exists(launcher().parent_path()));
  for (const auto& file : settings) EXPECT_TRUE(fs::exists(home.config() / file)) << file;
}

// The build signs setup-tessaline with the key pair whose public half it ships beside the program.
TEST(TessalineInstallerSignature, VerifiesWithTheUpdateKeyOfTheProgramFolder) {
  const auto key = vintrop::update::load_installer_key(TESS_PROGRAM_FOLDER);
  ASSERT_FALSE(key.empty());
  const std::string signature = zentrad_tests::read_file(TESS_SETUP_TESSALINE ".sig");
  ASSERT_EQ(signature.size(), 64u);
  EXPECT_NO_THROW(vintrop::update::verify_installer_signature(
      TESS_SETUP_TESSALINE,
      std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()), key));
}
