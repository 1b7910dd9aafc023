// Parsing setup's command line.
#include "setup/engine/command_line.hpp"

#include <cstdio>
#include <limits>

#include "platform/base/utf.hpp"
#include "vorn/core/base/util/cmd_line_parser.hpp"

namespace setup {
namespace {

// The two faults stay apart because fault_of words them differently: "12x" is not_a_number, while
// 4294967296 for --wait-process is out_of_range.
enum class number_fault { none, not_a_number, out_of_range };

// Decimal digits up to `limit`; "" is 0.
number_fault read_digits(std::u16string_view v, std::uint64_t limit, std::uint64_t& out) {
  out = 0;
  for (char16_t c : v) {
    if (c < u'0' || c > u'9') return number_fault::not_a_number;
    out = out * 10u + std::uint64_t(c - u'0');
    // Checked after each digit, so with the 32-bit limits passed in here the 64-bit sum cannot
    // wrap, however long the input is. A number that is already too large is reported before a
    // later non-digit is seen.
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
    // A sign alone is refused, although empty text counts as 0.
    if (v.empty()) return number_fault::not_a_number;
  }
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is out of
  // range.
  const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
  std::uint64_t n = 0;
  if (const auto fault = read_digits(v, limit, n); fault != number_fault::none) return fault;
  // Negated in 64 bits, since 2147483648 does not fit std::int32_t until the sign is applied.
  out = negative ? std::int32_t(-std::int64_t(n)) : std::int32_t(n);
  return number_fault::none;
}

// Takes no sign, so "+5" is not_a_number. After a fault `out` holds whatever read_digits had
// reached, cut to 32 bits, so the result must be looked at first.
number_fault read_unsigned(std::u16string_view v, std::uint32_t& out) {
  std::uint64_t n = 0;
  const auto fault = read_digits(v, std::numeric_limits<std::uint32_t>::max(), n);
  out = std::uint32_t(n);
  return fault;
}

// Turns a fault into the exception type that parse_tokens catches around the parser, so both kinds
// of failure end in one handler. The kind of fault is dropped here; fault_of works it out again
// from the tokens.
template <class Number>
Number checked(number_fault (*read)(std::u16string_view, Number&), std::u16string_view v) {
  Number n{};
  if (read(v, n) != number_fault::none)
    throw vorn::cmd_line_syntax_error("Invalid command line argument specified");
  return n;
}

std::string quoted(std::u16string_view text) { return "\"" + tess::utf16_to_utf8(text) + "\""; }

// What each token is: the option it names, or the option whose value it is.
struct token_role {
  // For a value this is the option in front of it; null for the program, a stray word or an
  // unknown option.
  const vorn::cmd_line_option* option = nullptr;
  bool is_option = false;  // starts with '-' (its option may be unknown)
  bool is_value = false;
};

// The option an option token ("-name", "--name", a switch with "+" or "-") names, if any.
const vorn::cmd_line_option* option_named(const vorn::cmd_line_parser& p, std::u16string_view token) {
  if (token.empty() || token.front() != u'-') return nullptr;
  std::u16string_view name = token.substr(1);
  const bool long_name = !name.empty() && name.front() == u'-';
  if (long_name) name.remove_prefix(1);
  // One trailing sign is dropped before the lookup, so "-machine-" and "--machine+" both name the
  // machine switch. Whether the sign turns it on or off plays no part here.
  if (!name.empty() && (name.back() == u'+' || name.back() == u'-')) name.remove_suffix(1);
  return long_name ? p.find_long(name) : p.find_short(name);
}

// Walks the tokens as the parser does: an option that takes a value takes the next token.
std::vector<token_role> roles_of(const vorn::cmd_line_parser& p, const std::vector<std::u16string>& tokens) {
  std::vector<token_role> roles(tokens.size());
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::u16string_view token = tokens[i];
    if (token.empty() || token.front() != u'-') continue;
    roles[i].is_option = true;
    roles[i].option = option_named(p, token);
    // An option that takes a value but stands last has no token to mark; fault_of reports it as
    // needing one.
    if (roles[i].option == nullptr || !roles[i].option->takes_value || i + 1 == tokens.size()) continue;
    // The next token becomes the value even when it starts with '-': in "--server --yes" the
    // second token is a value, not an option. ignored_argument and asks_unattended both look for
    // that case.
    roles[i + 1] = {roles[i].option, false, true};
    ++i;
  }
  return roles;
}

// The first argument the parser could not take, and why.
std::string fault_of(const std::vector<token_role>& roles, const std::vector<std::u16string>& tokens) {
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const token_role& role = roles[i];
    if (!role.is_option) continue;
    if (role.option == nullptr) return quoted(tokens[i]) + " is not an option of Setup";
    if (!role.option->takes_value) continue;
    if (i + 1 == tokens.size()) return quoted(tokens[i]) + " needs a value";
    const std::u16string_view value = tokens[i + 1];
    number_fault fault = number_fault::none;
    // The numeric values are read again with the same readers that parse_tokens uses, so the
    // sentence agrees with the exception that led here.
    if (role.option->long_name == u"type") {
      std::int32_t n;
      fault = read_signed(value, n);
    } else if (role.option->long_name == u"wait-process") {
      std::uint32_t n;
      fault = read_unsigned(value, n);
    }
    if (fault == number_fault::not_a_number)
      return "the value of " + quoted(tokens[i]) + " must be a whole number, not " + quoted(value);
    if (fault == number_fault::out_of_range)
      return "the value of " + quoted(tokens[i]) + " is out of range: " + quoted(value);
    // Steps over the value, which has just been judged together with its option.
    ++i;
  }
  // Reached when the parser threw for a reason this walk does not find.
  return "the command line cannot be read";
}

// Whether a token asks for -silent or --yes, in any form a person may have meant it: "-", "--"
// or "/" before it, any case, "+" or "=..." after it.
bool asks_unattended(const std::vector<token_role>& roles, const std::vector<std::u16string>& tokens) {
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    std::u16string_view name = tokens[i];
    // A value is a folder or a property, unless it is an option taken for another's value.
    if (roles[i].is_value && !name.starts_with(u"-")) continue;
    if (name.starts_with(u"--"))
      name.remove_prefix(2);
    else if (name.starts_with(u"-") || name.starts_with(u"/"))
      name.remove_prefix(1);
    else
      continue;
    // The "=" part goes first, then the "+": "--Yes=1" leaves "Yes" and "/silent+" leaves
    // "silent". A trailing "-" stays, so "-silent-" does not count as asking.
    name = name.substr(0, name.find(u'='));
    if (name.ends_with(u'+')) name.remove_suffix(1);
    const std::u16string folded = tess::ascii_to_lower(name);
    if (folded == u"silent" || folded == u"yes") return true;
  }
  return false;
}

// The first argument that the parser took but the run would not use, as a sentence.
std::string ignored_argument(const vorn::cmd_line_parser& p, const std::vector<token_role>& roles,
                             const std::vector<std::u16string>& tokens) {
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::u16string_view token = tokens[i];
    const token_role& role = roles[i];
    if (role.is_value) {
      const std::string option = quoted(tokens[i - 1]);
      if (option_named(p, token) != nullptr)
        return option + " needs a value, not the option " + quoted(token);
      // An unknown name is refused as a value only with two dashes; a single dash may begin a real
      // value, such as "-1" for --type.
      if (token.starts_with(u"--")) return option + " needs a value, not " + quoted(token);
      if (role.option->long_name != u"prop") continue;
      const auto eq = token.find(u'=');
      if (eq == std::u16string_view::npos)
        return option + " " + quoted(token) + " sets no property: give it as NAME=VALUE";
      if (eq == 0) return option + " " + quoted(token) + " names no property";
    } else if (!role.is_option) {
      if (token.empty()) return "an empty argument is not an option of Setup";
      return quoted(token) + " is not an option of Setup" +
             (token.find(u'=') != std::u16string_view::npos ? " (a property is set with --prop NAME=VALUE)"
                                                            : "");
    }
  }
  // An empty string tells the caller that nothing was ignored.
  return {};
}

// Options that contradict each other, as a sentence.
std::string conflict_of(const vorn::cmd_line_parser& p, const std::vector<token_role>& roles,
                        const std::vector<std::u16string>& tokens) {
  // `present` is asked as well as the value, because the user switch is registered with true and
  // its value alone does not show that it was given.
  const vorn::cmd_line_option* user = p.find_long(u"user");
  if (p.find_long(u"machine")->get<bool>() && user->present && user->get<bool>())
    return "\"-machine\" and \"-user\" ask for opposite installations: give one of them";
  // An uninstall switch with another operation's type.
  std::int32_t type = 0;
  // The result needs no check: parse_tokens calls this only after `checked` accepted the same
  // text. Without --type the text is empty and gives 0, which skips the loop below.
  read_signed(p.find_long(u"type")->get<std::u16string_view>(), type);
  // "-u --type 2" is a conflict, while "-u --type 4" asks for the same thing twice and passes. The
  // get<bool>() test leaves out an uninstall switch that is off.
  for (std::size_t i = 1; i < tokens.size() && type != 0 && type != uninstall; ++i)
    if (roles[i].is_option &&
        (roles[i].option == p.find_long(u"u") || roles[i].option == p.find_long(u"uninstall")) &&
        roles[i].option->get<bool>())
      return quoted(tokens[i]) + " asks for an uninstall and \"--type " + std::to_string(type) +
             "\" for another operation: give one of them";
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (!roles[i].is_value || roles[i].option->multiple) continue;
    // Starts two further on, as the token after a value is never a value itself. Repeating an
    // option with the same text is accepted; only a differing value is a conflict.
    for (std::size_t j = i + 2; j < tokens.size(); ++j)
      if (roles[j].is_value && roles[j].option == roles[i].option && tokens[j] != tokens[i])
        return quoted(tokens[i - 1]) + " is given twice, as " + quoted(tokens[i]) + " and " +
               quoted(tokens[j]);
  }
  return {};
}

// An argument as a line of text names it: bytes that are not UTF-8 as "\xNN".
std::string printable(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    // The longest prefix of what is left that is UTF-8 text, one sequence at a time.
    std::size_t n = 1;
    // Tries lengths 1 to 4 until the bytes survive the round trip through UTF-16. For C3 A9 length
    // 1 fails and length 2 fits, so both bytes are copied; a lone FF fits at no length and is
    // written as "\xFF".
    while (n <= 4 && i + n <= bytes.size() &&
           tess::utf16_to_utf8(tess::utf8_to_utf16(bytes.substr(i, n))) != bytes.substr(i, n))
      ++n;
    if (n > 4 || i + n > bytes.size()) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(static_cast<unsigned char>(bytes[i])));
      out += escaped;
      ++i;
    } else {
      out += bytes.substr(i, n);
      i += n;
    }
  }
  return out;
}

// Rests on the conversion not giving invalid bytes back unchanged.
bool is_utf8(std::string_view bytes) { return tess::utf16_to_utf8(tess::utf8_to_utf16(bytes)) == bytes; }

// Registers the options, lets the parser read the tokens and copies the values into the record.
// The tokens are also classified separately by roles_of, because the sentences for the user need
// the position and exact text of each argument.
parse_result parse_tokens(std::vector<std::u16string> tokens) {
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
  // The text options default to empty, so they can be read below without having been given; the
  // number readers turn that into 0.
  p.add_option(u"", u"server").set_default(std::u16string());
  p.add_option(u"", u"source").set_default(std::u16string());
  p.add_option(u"", u"type").set_default(std::u16string());
  p.add_option(u"", u"wait-process").set_default(std::u16string());
  p.add_switch(u"", u"allow-parallel");

  parse_result result;
  auto& r = result.record;
  // Worked out before the try block, since the handler and the unattended check need the roles
  // even when parsing throws.
  const std::vector<token_role> roles = roles_of(p, tokens);
  try {
    p.parse_arguments(tokens);
    auto value = [&](std::u16string_view name) { return p.find_long(name)->get<std::u16string_view>(); };
    auto on = [&](std::u16string_view name) { return p.find_long(name)->get<bool>(); };
    if (on(u"machine")) r.machine = 1;
    if (on(u"u") || on(u"uninstall")) r.operation = uninstall;
    // May throw, which leaves the later fields at their defaults: after "--type x -silent" the
    // operation is set but r.silent is still false.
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
        // Split at the first "=", so "A=b=c" sets A to "b=c". An item without "=" is skipped here
        // and reported by ignored_argument.
        const auto eq = item.find(u'=');
        if (eq == std::u16string_view::npos) continue;
        r.props.emplace_back(item.substr(0, eq), item.substr(eq + 1));
      }
    }
    result.ignored = ignored_argument(p, roles, tokens);
    result.conflict = conflict_of(p, roles, tokens);
  } catch (const vorn::cmd_line_syntax_error&) {
    result.syntax_error = true;
    result.fault = fault_of(roles, tokens);
  }
  // Runs after a syntax error too. The tokens are searched because the record may lack switches
  // that were given, so a failed silent run is still known as unattended.
  result.unattended = r.silent || r.yes || asks_unattended(roles, tokens);
  return result;
}

}  // namespace

parse_result parse_setup_command_line(std::u16string_view command_line) {
  return parse_tokens(vorn::cmd_line_parser::split(command_line));
}

parse_result parse_setup_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::u16string> tokens;
  tokens.reserve(arguments.size());
  for (const std::string& argument : arguments) tokens.push_back(tess::utf8_to_utf16(argument));
  // Starts after the program's name, which may hold bytes that are not UTF-8 without being
  // refused.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (is_utf8(arguments[i])) continue;
    // Nothing is read from a command line that holds what cannot be read as text.
    parse_result result = parse_tokens(std::vector<std::u16string>(tokens.begin(), tokens.begin() + 1));
    // The record comes from the program token alone, so it holds only defaults.
    result.syntax_error = true;
    result.fault = "the argument \"" + printable(arguments[i]) + "\" is not UTF-8 text";
    // The complete list is parsed a second time just for this flag, so that a --yes beside the
    // unreadable argument still counts.
    result.unattended = parse_tokens(tokens).unattended;
    return result;
  }
  return parse_tokens(std::move(tokens));
}

}  // namespace setup
