// vornhost cmdline [--ignore-unknown] TEXT: parses TEXT (a whole command line, program first)
// with the shell's options and prints each present option and each positional argument.
#include <cstdio>
#include <string>

#include "platform/base/utf.hpp"
#include "vorn/core/base/error_boundary.hpp"
#include "vorn/core/base/util/cmd_line_parser.hpp"
#include "vorn/core/host/command.hpp"

namespace {

// takes_value decides twice: run() registers the option with add_option or add_switch by it, and
// later reads it back as text or as bool by it. A new row with the wrong flag would make both
// sides wrong together.
struct shell_option {
  const char16_t* short_name;
  const char16_t* long_name;
  bool takes_value;
};

// The shell's options, in registration order.
constexpr shell_option shell_options[] = {
    {u"error-reporting", u"error-reporting", true},
    {u"beta-path", u"beta-path", true},
    {u"download-beta", u"download-beta", true},
    {u"clear-beta", u"clear-beta", false},
    {u"m", u"minimize", false},
};

int run(const vornhost::args_t& args) {
  bool ignore_unknown = false;
  std::size_t i = 0;
  // The flag counts only as the first argument. In "cmdline TEXT --ignore-unknown" i stays 0 while
  // two arguments are present, so the check below prints the usage.
  if (i < args.size() && args[i] == "--ignore-unknown") {
    ignore_unknown = true;
    ++i;
  }
  if (args.size() != i + 1) {
    std::fprintf(stderr, "usage: vornhost cmdline [--ignore-unknown] TEXT\n");
    return 2;
  }

  vorn::cmd_line_parser parser;
  // The parser learns its options from the same table that the output loop walks, so a new row
  // needs no other change here.
  for (const auto& o : shell_options) {
    if (o.takes_value)
      parser.add_option(o.short_name, o.long_name).set_default(std::u16string_view());
    else
      parser.add_switch(o.short_name, o.long_name);
  }
  // A parse error goes to the reporter, whose empty context prints the bare text, and the fallback
  // value false becomes exit code 2.
  const bool parsed = vorn::report_boundary(
      [&] {
        parser.parse(tess::utf8_to_utf16(args[i]), {.ignore_unknown = ignore_unknown});
        return true;
      },
      vornhost::reporter({}), false);
  if (!parsed) return 2;

  // Walking the table prints options in table order, whatever their order in TEXT; absent ones are
  // skipped, so defaults are not printed.
  for (const auto& o : shell_options) {
    const vorn::cmd_line_option* option = parser.find_long(o.long_name);
    if (!option->present) continue;
    const std::string name = tess::utf16_to_utf8(o.long_name);
    const std::string value = o.takes_value ? tess::utf16_to_utf8(option->get<std::u16string_view>())
                                            : (option->get<bool>() ? "true" : "false");
    std::printf("%s=%s\n", name.c_str(), value.c_str());
  }
  for (auto arg : parser.positional()) std::printf("arg=%s\n", tess::utf16_to_utf8(arg).c_str());
  return 0;
}

vornhost::command_registration reg{{"cmdline", "cmdline [--ignore-unknown] TEXT", &run}};

}  // namespace
