// vintrophost check-folder TEXT: "valid", or "invalid: REASON", for TEXT as the Language page
// judges a language-pack folder.
#include <cstdio>
#include <string>

#include "platform/base/utf.hpp"
#include "vintrop/host/command.hpp"
#include "vintrop/settings_ui/pack_folder.hpp"

namespace {

using vorn::settings::folder_check;

int run_check_folder(const vintrophost::args_t& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vintrophost check-folder TEXT\n");
    return 2;
  }
  const folder_check check = vorn::settings::check_pack_folder(tess::utf8_to_utf16(args[0]));
  const std::string reason(vorn::settings::describe(check));
  if (check == folder_check::valid)
    std::printf("valid\n");
  else
    std::printf("invalid: %s\n", reason.c_str());
  return 0;
}

vintrophost::command_registration check_folder_reg{{"check-folder", "check-folder TEXT", &run_check_folder}};

}  // namespace
