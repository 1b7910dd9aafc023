// vornhost lpack-list DIR...: the languages that discovery finds in the folders, one line each:
// code, display name, version, path.
#include <cstdio>

#include "platform/base/utf.hpp"
#include "vorn/core/host/command.hpp"
#include "vorn/core/text/localization.hpp"

namespace {

int run(const vornhost::args_t& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: vornhost lpack-list DIR...\n");
    return 2;
  }
  std::vector<vorn::language_entry> found;
  for (const std::string& dir : args) {
    auto entries = vorn::scan_language_folder(dir);
    found.insert(found.end(), entries.begin(), entries.end());
  }
  vorn::normalise_languages(found, false);
  for (const auto& e : found) {
    std::printf("%s\t%s\t%u\t%s\n", tess::utf16_to_utf8(e.language_code).c_str(),
                tess::utf16_to_utf8(e.display_name).c_str(), unsigned(e.version),
                tess::utf16_to_utf8(e.location).c_str());
  }
  return 0;
}

vornhost::command_registration reg{{"lpack-list", "lpack-list DIR...", &run}};

}  // namespace
