// Feeds arbitrary bytes to the hive reader as a hive file: it must refuse it or load a tree
// that passes its self-check, and a change must append to it cleanly.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/registry/detail/hive.hpp"

namespace {
// A scratch folder, removed at exit.
struct scratch_folder {
  std::filesystem::path path;
  ~scratch_folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::filesystem::path& scratch_file() {
  static scratch_folder folder;
  static const std::filesystem::path file = [] {
    // A memory-backed folder where there is one: the hive flushes every change.
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string templ = (base / "tess-hive-fuzz-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    folder.path = templ;
    return folder.path / "fuzz.hive";
  }();
  return file;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tess::registry::detail;
  {
    std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  hive h(scratch_file());
  const DWORD read = h.read([](const key_node& root) -> DWORD { return root.check() ? 0 : 1; });
  if (read == 1) std::abort();
  if (read != 0) return 0;
  change c{change::set_value, {u"Fuzz"}, u"v", 4, {1, 2, 3, 4}};
  change create{change::create_key, {u"Fuzz"}, {}, 0, {}};
  const DWORD written = h.write(create, [](const key_node&) -> DWORD { return 0; });
  if (written == 0) h.write(c, [](const key_node&) -> DWORD { return 0; });
  hive again(scratch_file());
  again.read([](const key_node& root) -> DWORD {
    if (!root.check()) std::abort();
    return 0;
  });
  return 0;
}
