// Arbitrary bytes as a source archive: the signature search and the extraction must stay
// inside the input and the target folder, and leave nothing behind when they fail.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/base/unique_fd.hpp"
#include "setup/engine/archive.hpp"

namespace {

// The folder of the run's inputs and outputs, removed when the fuzzer ends.
struct run_folder {
  run_folder() {
    std::string templ = (std::filesystem::temp_directory_path() / "tess-7z-fuzz-XXXXXX").string();
    if (const char* made = ::mkdtemp(templ.data())) path = made;
  }
  ~run_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const run_folder folder;
  const auto& root = folder.path;
  const auto file = root / "input.7z";
  const auto out = root / "out";
  {
    const tess::unique_fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd || ::write(fd.get(), data, size) != ssize_t(size)) return 0;
  }
  std::filesystem::create_directory(out);
  setup::extraction_limits limits;
  limits.max_total_size = 1 << 20;
  limits.max_entries = 1000;
  const auto result = setup::extract_7z_archive(file, out, nullptr, {}, limits);
  if (result.hr < 0 && !std::filesystem::is_empty(out)) std::abort();  // a failure leaves nothing
  std::filesystem::remove_all(out);
  return 0;
}
