// A fresh temporary folder for one test, removed afterwards.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace text_test {

class temp_folder {
 public:
  temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn_text_XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
  }
  ~temp_folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A temporary folder that is the user's configuration folder (XDG_CONFIG_HOME) while it lives:
// a test program's user hive, removed when the program ends.
class config_home_folder {
 public:
  config_home_folder() { ::setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1); }

 private:
  temp_folder folder_;
};

}  // namespace text_test
