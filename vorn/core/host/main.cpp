// vornhost: the foundation's host program. Runs one sub-command and exits with its code.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/base/utf.hpp"
#include "vorn/core/base/error_boundary.hpp"
#include "vorn/core/host/command.hpp"
#include "vorn/core/settings/nsm/load_exception.hpp"
#include "vorn/core/text/format_item.hpp"

namespace vornhost {
namespace {
std::vector<command_info>& registry() {
  static std::vector<command_info> list;
  return list;
}
}  // namespace

command_registration::command_registration(command_info info) { registry().push_back(info); }

const std::vector<command_info>& commands() { return registry(); }

namespace {
std::string error_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const vorn::nsm::details::load_exception& e) {
    return tess::utf16_to_utf8(e.message()) + " at " + tess::utf16_to_utf8(e.location());
  } catch (const ts_printf::bad_extended_format_string&) {
    return "invalid format text";
  } catch (...) {
    return vorn::describe_exception(error);
  }
}
}  // namespace

void report_error(std::string_view context, std::exception_ptr error) noexcept {
  try {
    const std::string text = error_text(error);
    if (context.empty())
      std::fprintf(stderr, "%s\n", text.c_str());
    else
      std::fprintf(stderr, "%.*s: %s\n", int(context.size()), context.data(), text.c_str());
  } catch (...) {
  }
}

}  // namespace vornhost

static void print_usage(std::FILE* out) {
  auto list = vornhost::commands();
  std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.name < b.name; });
  std::fprintf(out, "usage: vornhost COMMAND [ARGS...]\ncommands:\n");
  for (const auto& c : list) std::fprintf(out, "  vornhost %.*s\n", int(c.usage.size()), c.usage.data());
}

int main(int argc, char** argv) {
  if (argc < 2) {
    print_usage(stdout);
    return 0;
  }
  const std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    print_usage(stdout);
    return 0;
  }
  for (const auto& c : vornhost::commands()) {
    if (c.name == name) {
      const vornhost::args_t args(argv + 2, argv + argc);
      const std::string context = "vornhost " + std::string(name);
      return vorn::report_boundary([&] { return c.run(args); }, vornhost::reporter(context), 1);
    }
  }
  std::fprintf(stderr, "vornhost: unknown command '%s'\n", argv[1]);
  print_usage(stderr);
  return 2;
}
