/*
 * Turns a command line into option values and positional arguments. Options are registered first;
 * a parse then resets them to their initial values, stores the tokens and matches each token that
 * starts with a dash to an option, whose value becomes a switch state or views into the stored
 * tokens. The typed getters convert that text only when asked, so a malformed number throws from
 * the getter and not from the parse. Text taken from the tokens is valid only until the next
 * parse.
 */
#include "vorn/core/base/util/cmd_line_parser.hpp"

#include <charconv>
#include <limits>

namespace vorn {

namespace {

constexpr const char* invalid_argument_text = "Invalid command line argument specified";
constexpr const char* missing_value_text = "Command line argument's value is missing";
constexpr const char* missing_required_text = "Missing required parameters";

// A decimal number in full: digits only, with an optional sign where T is signed; empty is 0.
template <class T>
T parse_number(std::u16string_view text) {
  if (text.empty()) return 0;
  std::string narrow;
  for (char16_t c : text) {
    // Without this check the narrowing cast could turn another character into a digit: U+0131
    // would become 0x31, which is '1'.
    if (c > 0x7F) throw cmd_line_syntax_error(invalid_argument_text);
    narrow.push_back(static_cast<char>(c));
  }
  std::size_t start = 0;
  if constexpr (std::numeric_limits<T>::is_signed) {
    // std::from_chars accepts a leading minus but not a plus, so the plus is stepped over here.
    if (narrow[0] == '+') start = 1;
  }
  T out{};
  const char* first = narrow.data() + start;
  const char* last = narrow.data() + narrow.size();
  auto [end, ec] = std::from_chars(first, last, out);
  // The whole text must be consumed: "12x" stops at the x and is rejected, and 3000000000 read as
  // std::int32_t sets ec to out of range.
  if (first == last || ec != std::errc() || end != last) throw cmd_line_syntax_error(invalid_argument_text);
  return out;
}

// A default may be held as a view or as an owned string; any other type reads as empty. With an
// owned string the result points into the option's std::any, so it lasts only until that default
// is replaced.
std::u16string_view default_view(const std::any& d) {
  if (auto* v = std::any_cast<std::u16string_view>(&d)) return *v;
  if (auto* s = std::any_cast<std::u16string>(&d)) return *s;
  return {};
}

// any_cast needs the exact type and converts nothing: a default stored as the int 5 and read as
// std::uint64_t gives 0.
template <class T>
T default_as(const std::any& d) {
  if (auto* v = std::any_cast<T>(&d)) return *v;
  return T{};
}

}  // namespace

cmd_line_option& cmd_line_option::set_default(std::any typed_default) {
  default_value = std::move(typed_default);
  return *this;
}

// Sets the current value as well as the initial one, so the switch reads correctly before any
// parse and again after each reset.
cmd_line_option& cmd_line_option::set_switch_default(bool on) {
  initial = on;
  value = on;
  return *this;
}

cmd_line_option& cmd_line_option::set_required(bool on) {
  required = on;
  return *this;
}

// Overwrites both the initial and the current value, so a call after a parse discards what was
// parsed.
cmd_line_option& cmd_line_option::set_multiple(bool on) {
  multiple = on;
  initial = on ? cmd_line_value(std::vector<std::u16string_view>{}) : cmd_line_value(false);
  value = initial;
  return *this;
}

template <>
bool cmd_line_option::get<bool>() const {
  // A switch answers from its value even when it was not given, since that value then holds its
  // initial state. An option that takes a value goes on to the default or the text below.
  if (auto* b = std::get_if<bool>(&value); b && !takes_value) return *b;
  if (!present) return default_as<bool>(default_value);
  auto text = get<std::u16string_view>();
  if (text == u"1" || text == u"true") return true;
  if (text == u"0" || text == u"false" || text.empty()) return false;
  throw cmd_line_syntax_error(invalid_argument_text);
}

template <>
std::u16string_view cmd_line_option::get<std::u16string_view>() const {
  if (auto* v = std::get_if<std::u16string_view>(&value); v && present) return *v;
  // For a repeatable option the last value given wins: with "-d a -d b" this returns b.
  if (auto* list = std::get_if<std::vector<std::u16string_view>>(&value); list && !list->empty())
    return list->back();
  return default_view(default_value);
}

template <>
std::int32_t cmd_line_option::get<std::int32_t>() const {
  // Presence is tested before the text, so an option given as "" reads as 0 and not as its
  // default.
  if (!present) return default_as<std::int32_t>(default_value);
  return parse_number<std::int32_t>(get<std::u16string_view>());
}

template <>
std::uint64_t cmd_line_option::get<std::uint64_t>() const {
  if (!present) return default_as<std::uint64_t>(default_value);
  return parse_number<std::uint64_t>(get<std::u16string_view>());
}

template <>
std::vector<std::u16string_view> cmd_line_option::get<std::vector<std::u16string_view>>() const {
  // A single value comes back as a list of one. The typed default is not consulted, so an absent
  // option gives an empty list.
  if (auto* list = std::get_if<std::vector<std::u16string_view>>(&value)) return *list;
  if (auto* v = std::get_if<std::u16string_view>(&value); v && present) return {*v};
  return {};
}

cmd_line_parser::cmd_line_parser() = default;
cmd_line_parser::~cmd_line_parser() = default;

cmd_line_option& cmd_line_parser::add(std::u16string_view short_name, std::u16string_view long_name,
                                      bool takes_value) {
  auto& longs = options_.get<by_long>();
  // The long name is the key: adding it again returns the existing option unchanged and ignores
  // the other arguments.
  if (auto it = longs.find(std::u16string(long_name)); it != longs.end()) return **it;
  auto option = std::make_unique<cmd_line_option>();
  option->short_name = short_name;
  option->long_name = long_name;
  option->takes_value = takes_value;
  // The reference is to the heap object, so it stays valid after the unique_ptr moves into the
  // container.
  cmd_line_option& record = *option;
  longs.insert(std::move(option));
  return record;
}

cmd_line_option& cmd_line_parser::add_switch(std::u16string_view short_name, std::u16string_view long_name,
                                             bool on_by_default) {
  // Growth shows that add() made a new option; a duplicate keeps the default it was first given.
  const std::size_t before = options_.size();
  cmd_line_option& option = add(short_name, long_name, false);
  if (options_.size() != before) option.set_switch_default(on_by_default);
  return option;
}

cmd_line_option& cmd_line_parser::add_option(std::u16string_view short_name, std::u16string_view long_name) {
  return add(short_name, long_name, true);
}

std::size_t cmd_line_parser::size() const noexcept { return options_.size(); }

cmd_line_option* cmd_line_parser::find(std::u16string_view name, bool long_name) const {
  // An option can be registered with an empty name, which a bare "-" or "--" must not match.
  if (name.empty()) return nullptr;
  const std::u16string key(name);
  if (long_name) {
    auto& index = options_.get<by_long>();
    auto it = index.find(key);
    return it == index.end() ? nullptr : it->get();
  }
  auto& index = options_.get<by_short>();
  auto it = index.find(key);  // the first registered of equal short names
  return it == index.end() ? nullptr : it->get();
}

const cmd_line_option* cmd_line_parser::find_long(std::u16string_view name) const { return find(name, true); }
const cmd_line_option* cmd_line_parser::find_short(std::u16string_view name) const {
  return find(name, false);
}

// Splits on spaces only. A quote groups text only where a token starts, and there is no escape:
// a"b c" gives a"b and c", while "b c" gives b c. An empty pair of quotes yields an empty token,
// and an unclosed quote runs to the end.
std::vector<std::u16string> cmd_line_parser::split(std::u16string_view text) {
  std::vector<std::u16string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u' ') {
      ++i;
      continue;
    }
    if (text[i] == u'"') {
      const std::size_t close = text.find(u'"', i + 1);
      const std::size_t end = close == std::u16string_view::npos ? text.size() : close;
      tokens.emplace_back(text.substr(i + 1, end - i - 1));
      i = close == std::u16string_view::npos ? text.size() : close + 1;
    } else {
      const std::size_t blank = text.find(u' ', i);
      const std::size_t end = blank == std::u16string_view::npos ? text.size() : blank;
      tokens.emplace_back(text.substr(i, end - i));
      i = end;
    }
  }
  return tokens;
}

// Handles the option at token i and returns the index of the last token it used: i for a switch, i
// + 1 for an option with a value. The caller's loop increment then moves past it.
std::size_t cmd_line_parser::match_option(std::size_t i) {
  std::u16string_view name = tokens_[i];
  name.remove_prefix(1);
  const bool long_name = !name.empty() && name.front() == u'-';
  if (long_name) name.remove_prefix(1);
  bool switch_value = true;
  // A trailing sign sets a switch: "-v-" looks up v and stores false, while "-v" and "-v+" store
  // true.
  if (!name.empty() && (name.back() == u'+' || name.back() == u'-')) {
    switch_value = name.back() == u'+';
    name.remove_suffix(1);
  }
  cmd_line_option* option = find(name, long_name);
  if (option == nullptr) throw cmd_line_syntax_error(invalid_argument_text);
  option->present = true;
  if (!option->takes_value) {
    option->value = switch_value;
    return i;
  }
  if (i + 1 >= tokens_.size()) throw cmd_line_syntax_error(missing_value_text);
  // The next token is taken as it is, even with a leading dash, so "-n -5" gives n the value -5.
  const std::u16string_view value = tokens_[i + 1];
  if (option->multiple) {
    if (!std::holds_alternative<std::vector<std::u16string_view>>(option->value))
      option->value = std::vector<std::u16string_view>{};
    std::get<std::vector<std::u16string_view>>(option->value).push_back(value);
  } else {
    option->value = value;
  }
  return i + 1;
}

void cmd_line_parser::parse(std::u16string_view command_line, cmd_line_parse_flags flags) {
  parse_arguments(split(command_line), flags);
}

void cmd_line_parser::parse_arguments(std::vector<std::u16string> arguments, cmd_line_parse_flags flags) {
  positional_.clear();
  tokens_.clear();
  parsed_ = false;
  // Values from an earlier parse are views into the old tokens, so they are dropped before new
  // ones are stored.
  for (const auto& option : options_) {
    option->present = false;
    option->value = option->initial;
  }
  tokens_ = std::move(arguments);  // not touched again, so views into it stay valid
  // Token 0 is skipped as the program name, so callers must supply one.
  for (std::size_t i = 1; i < tokens_.size(); ++i) {
    if (!tokens_[i].empty() && tokens_[i].front() == u'-') {
      try {
        // When match_option throws, i keeps its value. With ignore_unknown the loop then goes on
        // to the next token and judges it by itself.
        i = match_option(i);
      } catch (const cmd_line_syntax_error&) {
        if (!flags.ignore_unknown) throw;
      }
    } else {
      positional_.push_back(tokens_[i]);
    }
  }
  if (!flags.skip_required) {
    for (const auto& option : options_)
      if (option->required && !option->present) throw cmd_line_syntax_error(missing_required_text);
  }
  // Reached only when nothing was thrown; a failed parse leaves this false.
  parsed_ = true;
}

}  // namespace vorn
