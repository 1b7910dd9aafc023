// vintrophost error-reporting VALUE: one line "[NAME] LEVEL" per item of an "error-reporting"
// option value, in order.
#include <cstdio>
#include <string>

#include "platform/base/utf.hpp"
#include "vintrop/components/binding.hpp"
#include "vintrop/host/command.hpp"

namespace {

int run_error_reporting(const vintrophost::args_t& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vintrophost error-reporting VALUE\n");
    return 2;
  }
  for (const auto& item : vintrop::parse_error_reporting(tess::utf8_to_utf16(args[0])))
    std::printf("[%s] %d\n", tess::utf16_to_utf8(item.name).c_str(), item.level);
  return 0;
}

vintrophost::command_registration error_reporting_reg{
    {"error-reporting", "error-reporting VALUE", &run_error_reporting}};

}  // namespace
