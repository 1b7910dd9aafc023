// vornhost string-id TEXT: the catalog's text id of TEXT (given as UTF-8).
#include <cstdio>

#include "platform/base/utf.hpp"
#include "vorn/core/host/command.hpp"
#include "vorn/core/text/string_id.hpp"

namespace {

int run(const vornhost::args_t& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vornhost string-id TEXT\n");
    return 2;
  }
  std::printf("0x%08X\n", unsigned(vorn::string_id_of(tess::utf8_to_utf16(args[0]))));
  return 0;
}

vornhost::command_registration reg{{"string-id", "string-id TEXT", &run}};

}  // namespace
