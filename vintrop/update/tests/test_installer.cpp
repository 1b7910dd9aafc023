// The installer the update tests serve: it records its arguments and what the descriptor named
// by --wait-process is (its kind and the process it refers to) into $TESS_UPDATE_TEST_OUT. A
// program of its own, as setup is: it runs on once the file it was started from is removed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("TESS_UPDATE_TEST_OUT");
  if (out == nullptr) return 2;
  std::string lines;
  for (int i = 1; i < argc; ++i) lines += std::string(argv[i]) + "\n";
  if (argc > 2) {
    const std::string fd = argv[2];
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/proc/self/fd/" + fd, ec);
    lines += ec ? "error " + ec.message() + "\n" : target.string() + "\n";
    std::ifstream info("/proc/self/fdinfo/" + fd);
    for (std::string line; std::getline(info, line);)
      if (line.starts_with("Pid:")) lines += line.substr(line.find_first_not_of(" \t", 4)) + "\n";
  }
  const std::filesystem::path folder(out);
  std::ofstream(folder / "installer.tmp") << lines;
  std::filesystem::rename(folder / "installer.tmp", folder / "installer");
  return 0;
}
