// Root's programs start with root's environment: a caller's (sudo -E, su without -) names its
// folders, programs, modules and configuration, which the libraries root loads would follow.
#include "platform/base/root_environment.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/tests/root_with_users_environment.hpp"

namespace fs = std::filesystem;

extern char** environ;

namespace {

class RootEnvironment : public tess::testing::RootWithUsersEnvironment {
 protected:
  void SetUp() override {
    RootWithUsersEnvironment::SetUp();
    // GTEST_SKIP returns from the base's SetUp alone, so a skipped run still gets here; with root_
    // still empty the folder would be made relative to the working directory.
    if (!IsSkipped()) fs::create_directories(roots_own());
  }
  fs::path roots_own() const { return root_ / "roots-own"; }
};

// Splits at the first '=', so a value may hold more of them. A line without one becomes both name
// and value, since npos + 1 wraps to 0, and such a stray entry makes the comparison fail. A file
// that can't be opened gives an empty map.
std::map<std::string, std::string> read_environment(const fs::path& file) {
  std::map<std::string, std::string> variables;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto equals = line.find('=');
    variables[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return variables;
}

}  // namespace

TEST_F(RootEnvironment, RootKeepsItsCallersDisplayLocaleAndTerminalAndTakesNothingElse) {
  const std::string h = home().string();
  // Near pairs show where the line is drawn: LC_PAPER with a locale's name is kept while LC_ALL
  // with a path is dropped, and XDG_CACHE_HOME in root's folder is kept while XDG_CONFIG_HOME in
  // the user's home is dropped.
  const std::vector<std::string> given = {
      "DISPLAY=:7", "XAUTHORITY=" + h + "/.Xauthority", "LANG=de_DE.UTF-8", "LC_PAPER=en_GB.UTF-8",
      "LC_ALL=" + h + "/locale", "TERM=xterm-256color", "HOME=" + h, "TESS_ROOT_HOME=" + root_home().string(),
      "XDG_CONFIG_HOME=" + h + "/.config", "XDG_CACHE_HOME=" + roots_own().string(), "TMPDIR=" + h + "/tmp",
      "PATH=" + h + "/bin:/usr/bin:/bin", "USER=nobody", "LOGNAME=nobody", "KEPT_BY_THE_PROGRAM=1",
      // The libraries' and the product's own.
      "OPENSSL_CONF=" + h + "/openssl.cnf", "OPENSSL_MODULES=" + h, "OPENSSL_ENGINES=" + h,
      "BROWSER=" + h + "/b", "FONTCONFIG_FILE=" + h + "/fonts.conf", "FONTCONFIG_PATH=" + h,
      "XCOMPOSEFILE=" + h + "/.XCompose", "XLOCALEDIR=" + h, "GCONV_PATH=" + h,
      "SSL_CERT_FILE=" + h + "/ca.pem", "SSL_CERT_DIR=" + h, "SESSION_MANAGER=local/host:@/tmp/.ICE-unix/1",
      "ICEAUTHORITY=" + h + "/.ICEauthority", "XKB_CONFIG_ROOT=" + h, "http_proxy=http://proxy.invalid",
      "HTTPS_PROXY=http://proxy.invalid", "XDG_SESSION_ID=c999", "PKEXEC_UID=1234",
      "QVX-ONDRELLE3-ARCHIVE_DIR=" + h, "LD_LIBRARY_PATH=" + h, "XDG_DATA_DIRS=" + h,
      "TESSALINE_MACHINE_ROOT=" + h};
  const fs::path file = home() / "environment";  // where the user can write it too
  // Runs in the child after the start. The stream closes when the lambda returns, so the file is
  // written before _exit, which would flush nothing; a file that can't be opened makes the exit
  // code 1.
  const auto dump = [&] {
    std::ofstream out(file);
    for (char** e = environ; *e; ++e) out << *e << '\n';
    return bool(out);
  };
  ASSERT_EQ(tess::testing::run_with_environment(
                given, dump, [] { tess::start_root_environment({"KEPT_BY_THE_PROGRAM"}); }),
            0);
  // Whole maps are compared, so a variable too many fails as surely as one missing.
  const std::map<std::string, std::string> expected = {
      {"DISPLAY", ":7"},
      {"XAUTHORITY", h + "/.Xauthority"},
      {"LANG", "de_DE.UTF-8"},
      {"LC_PAPER", "en_GB.UTF-8"},
      {"TERM", "xterm-256color"},
      {"HOME", root_home().string()},
      {"XDG_CACHE_HOME", roots_own().string()},
      {"PATH", tess::root_path},
      {"USER", "root"},
      {"LOGNAME", "root"},
      {"KEPT_BY_THE_PROGRAM", "1"},
      // This test program obeys the test switches.
      {"TESS_ROOT_HOME", root_home().string()},
  };
  EXPECT_EQ(read_environment(file), expected);

  // Another user's environment stays as it is.
  fs::remove(file);
  // The first dump was root's file; with it gone the child, by then the user, can create its own
  // in the home it owns.
  ASSERT_EQ(tess::testing::run_with_environment(given, dump,
                                                [] {
                                                  // Drops the ids before the start call, which then
                                                  // finds no root. Exit code 2 tells a failed drop
                                                  // from a failed dump's 1.
                                                  if (::setresuid(user, user, user) != 0) ::_exit(2);
                                                  tess::start_root_environment();
                                                }),
            0);
  std::map<std::string, std::string> all;
  for (const auto& entry : given) all[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
  EXPECT_EQ(read_environment(file), all);
}

TEST_F(RootEnvironment, RootLoadsNoModuleAndMakesNoCacheFolderThatAUsersConfigurationNames) {
  const fs::path module = home() / "marker.so";
  fs::copy_file(TESS_MARKER_MODULE, module);
  // The sections chain from openssl_conf to the marker provider, and activate = 1 has OpenSSL load
  // the module when it loads this file.
  std::ofstream(home() / "openssl.cnf")
      << "openssl_conf = openssl_init\n[openssl_init]\nproviders = providers\n"
         "[providers]\nmarker = marker\n[marker]\nmodule = "
      << module.string() << "\nactivate = 1\n";
  fs::create_directories(home() / "fonts");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", home() / "fonts/font.ttf");
  const fs::path cache = roots_own() / "made-by-the-font-library";
  std::ofstream(home() / "fonts.conf")
      << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (home() / "fonts").string() << "</dir><cachedir>"
      << cache.string() << "</cachedir></fontconfig>\n";
  // Comes after the files are written, as it changes the owner of what it finds at that moment.
  give_home_to_user();
  const std::vector<std::string> given = {"HOME=" + home().string(), "TESS_ROOT_HOME=" + root_home().string(),
                                          "OPENSSL_CONF=" + (home() / "openssl.cnf").string(),
                                          "FONTCONFIG_FILE=" + (home() / "fonts.conf").string()};
  // Returns true whatever the libraries do, so the exit code shows just that the child ran to its
  // end; the two paths checked below tell what was loaded or made.
  const auto use_the_libraries = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    FcInit();
    return true;
  };
  EXPECT_EQ(tess::testing::run_with_environment(given, use_the_libraries), 0);
  EXPECT_FALSE(fs::exists(module.string() + ".loaded"));
  EXPECT_FALSE(fs::exists(cache));
}
