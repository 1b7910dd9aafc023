// Parsing setup's command line.
#include "setup/engine/command_line.hpp"

#include "vorn/core/base/util/cmd_line_parser.hpp"

namespace setup {
namespace {

// An optional sign followed by decimal digits; "" is 0.
std::int32_t signed_number(std::u16string_view v) {
  if (v.empty()) return 0;
  bool negative = false;
  if (v.front() == u'+' || v.front() == u'-') {
    negative = v.front() == u'-';
    v.remove_prefix(1);
  }
  if (v.empty()) throw vorn::cmd_line_syntax_error("Invalid command line argument specified");
  std::uint32_t n = 0;
  for (char16_t c : v) {
    if (c < u'0' || c > u'9') throw vorn::cmd_line_syntax_error("Invalid command line argument specified");
    n = n * 10u + std::uint32_t(c - u'0');
  }
  return negative ? std::int32_t(0u - n) : std::int32_t(n);
}

std::uint32_t unsigned_number(std::u16string_view v) {
  std::uint32_t n = 0;
  for (char16_t c : v) {
    if (c < u'0' || c > u'9') throw vorn::cmd_line_syntax_error("Invalid command line argument specified");
    n = n * 10u + std::uint32_t(c - u'0');
  }
  return n;
}

}  // namespace

parse_result parse_setup_command_line(std::u16string_view command_line) {
  vorn::cmd_line_parser p;
  p.add_switch(u"user", u"user", true);
  p.add_switch(u"machine", u"machine");
  p.add_switch(u"u", u"u");
  p.add_switch(u"silent", u"silent");
  p.add_switch(u"", u"allow-error");
  p.add_switch(u"uninstall", u"uninstall");
  p.add_switch(u"portable", u"portable");
  p.add_switch(u"yes", u"yes");
  p.add_switch(u"t", u"t");
  p.add_option(u"prop", u"prop").set_multiple();
  p.add_option(u"", u"server").set_default(std::u16string());
  p.add_option(u"", u"source").set_default(std::u16string());
  p.add_option(u"", u"type").set_default(std::u16string());
  p.add_option(u"", u"wait-process").set_default(std::u16string());
  p.add_switch(u"", u"allow-parallel");

  parse_result result;
  auto& r = result.record;
  try {
    p.parse(command_line);
    auto value = [&](std::u16string_view name) { return p.find_long(name)->get<std::u16string_view>(); };
    auto on = [&](std::u16string_view name) { return p.find_long(name)->get<bool>(); };
    if (on(u"machine")) r.machine = 1;
    if (on(u"u") || on(u"uninstall")) r.operation = uninstall;
    r.type = signed_number(value(u"type"));
    r.server = value(u"server");
    r.source = value(u"source");
    r.silent = on(u"silent");
    r.allow_parallel = on(u"allow-parallel");
    r.allow_error = on(u"allow-error");
    r.wait_process = unsigned_number(value(u"wait-process"));
    r.portable = on(u"portable");
    r.yes = on(u"yes");
    const auto* prop = p.find_long(u"prop");
    if (prop->present) {
      for (std::u16string_view item : prop->get<std::vector<std::u16string_view>>()) {
        const auto eq = item.find(u'=');
        if (eq == std::u16string_view::npos) continue;
        r.props.emplace_back(item.substr(0, eq), item.substr(eq + 1));
      }
    }
  } catch (const vorn::cmd_line_syntax_error&) {
    result.syntax_error = true;
  }
  return result;
}

}  // namespace setup
