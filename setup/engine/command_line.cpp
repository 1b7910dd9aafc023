// Parsing setup's command line.
#include "setup/engine/command_line.hpp"

#include <limits>

#include "platform/base/utf.hpp"
#include "vorn/core/base/util/cmd_line_parser.hpp"

namespace setup {
namespace {

enum class number_fault { none, not_a_number, out_of_range };

// Decimal digits up to `limit`; "" is 0.
number_fault read_digits(std::u16string_view v, std::uint64_t limit, std::uint64_t& out) {
  out = 0;
  for (char16_t c : v) {
    if (c < u'0' || c > u'9') return number_fault::not_a_number;
    out = out * 10u + std::uint64_t(c - u'0');
    if (out > limit) return number_fault::out_of_range;
  }
  return number_fault::none;
}

// An optional sign followed by decimal digits; "" is 0.
number_fault read_signed(std::u16string_view v, std::int32_t& out) {
  out = 0;
  if (v.empty()) return number_fault::none;
  bool negative = false;
  if (v.front() == u'+' || v.front() == u'-') {
    negative = v.front() == u'-';
    v.remove_prefix(1);
    if (v.empty()) return number_fault::not_a_number;
  }
  const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
  std::uint64_t n = 0;
  if (const auto fault = read_digits(v, limit, n); fault != number_fault::none) return fault;
  out = negative ? std::int32_t(-std::int64_t(n)) : std::int32_t(n);
  return number_fault::none;
}

number_fault read_unsigned(std::u16string_view v, std::uint32_t& out) {
  std::uint64_t n = 0;
  const auto fault = read_digits(v, std::numeric_limits<std::uint32_t>::max(), n);
  out = std::uint32_t(n);
  return fault;
}

template <class Number>
Number checked(number_fault (*read)(std::u16string_view, Number&), std::u16string_view v) {
  Number n{};
  if (read(v, n) != number_fault::none)
    throw vorn::cmd_line_syntax_error("Invalid command line argument specified");
  return n;
}

std::string quoted(std::u16string_view text) { return "\"" + tess::utf16_to_utf8(text) + "\""; }

// The first argument the parser could not take, and why; walks the tokens as the parser does.
std::string fault_of(const vorn::cmd_line_parser& p, const std::vector<std::u16string>& tokens) {
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::u16string_view token = tokens[i];
    if (token.empty() || token.front() != u'-') continue;
    std::u16string_view name = token.substr(1);
    const bool long_name = !name.empty() && name.front() == u'-';
    if (long_name) name.remove_prefix(1);
    if (!name.empty() && (name.back() == u'+' || name.back() == u'-')) name.remove_suffix(1);
    const vorn::cmd_line_option* option = long_name ? p.find_long(name) : p.find_short(name);
    if (option == nullptr) return quoted(token) + " is not an option of Setup";
    if (!option->takes_value) continue;
    if (i + 1 == tokens.size()) return quoted(token) + " needs a value";
    const std::u16string_view value = tokens[++i];
    number_fault fault = number_fault::none;
    if (option->long_name == u"type") {
      std::int32_t n;
      fault = read_signed(value, n);
    } else if (option->long_name == u"wait-process") {
      std::uint32_t n;
      fault = read_unsigned(value, n);
    }
    if (fault == number_fault::not_a_number)
      return "the value of " + quoted(token) + " must be a whole number, not " + quoted(value);
    if (fault == number_fault::out_of_range)
      return "the value of " + quoted(token) + " is out of range: " + quoted(value);
  }
  return "the command line cannot be read";
}

// Whether a token turns -silent or --yes on.
bool asks_unattended(const std::vector<std::u16string>& tokens) {
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    std::u16string_view name = tokens[i];
    if (name.starts_with(u"--"))
      name.remove_prefix(2);
    else if (name.starts_with(u"-"))
      name.remove_prefix(1);
    else
      continue;
    if (name.ends_with(u'+')) name.remove_suffix(1);
    if (name == u"silent" || name == u"yes") return true;
  }
  return false;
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
    r.type = checked(read_signed, value(u"type"));
    r.server = value(u"server");
    r.source = value(u"source");
    r.silent = on(u"silent");
    r.allow_parallel = on(u"allow-parallel");
    r.allow_error = on(u"allow-error");
    r.wait_process = checked(read_unsigned, value(u"wait-process"));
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
    result.fault = fault_of(p, vorn::cmd_line_parser::split(command_line));
  }
  result.unattended =
      result.syntax_error ? asks_unattended(vorn::cmd_line_parser::split(command_line)) : r.silent || r.yes;
  return result;
}

}  // namespace setup
