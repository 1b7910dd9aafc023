// vorn::cmd_line_parser: parses a program's command line into registered options (switches
// and options that take the next token as value; each with a short name used as "-name" and a
// long name used as "--name") and positional arguments. Errors are cmd_line_syntax_error.
//
//   vorn::cmd_line_parser p;
//   p.add_switch(u"m", u"minimize");
//   p.add_option(u"beta-path", u"beta-path").set_default(std::u16string());
//   p.parse(u"prog --beta-path \"C:\\a b\" -m");
//   p.find_long(u"minimize")->get<bool>();   // true
//
// Views handed out (option values, positional arguments) stay valid until the next parse.
#pragma once

#include <any>
#include <boost/multi_index/mem_fun.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorn {

class cmd_line_syntax_error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

using cmd_line_value = std::variant<bool, std::u16string_view, std::vector<std::u16string_view>>;

// One registered option.
struct cmd_line_option {
  std::u16string short_name;
  std::u16string long_name;
  bool takes_value = false;
  std::any default_value;  // empty, or a typed default (bool, int32_t, uint64_t, u16string_view, u16string)
  cmd_line_value value = false;
  cmd_line_value initial = false;  // copied into `value` when a parse starts
  bool required = false;
  bool multiple = false;
  bool present = false;  // occurred in the last parse
  // Free for the registering code; parsing does not read them.
  std::u16string description;
  std::u16string value_name;
  std::u16string group;
  std::uint64_t tag = 0;

  cmd_line_option& set_default(std::any typed_default);
  // A switch's value when it does not occur (off unless set).
  cmd_line_option& set_switch_default(bool on);
  cmd_line_option& set_required(bool on = true);
  // Every occurrence adds a value; the value becomes a list.
  cmd_line_option& set_multiple(bool on = true);

  // The option read back as T: a switch as bool; a value option converted to T (bool, int32_t,
  // uint64_t, u16string_view; a number must be a number in full) or its typed default when
  // absent; a list option as a vector of views. Throws cmd_line_syntax_error on a bad number.
  template <class T>
  T get() const;
};

template <>
bool cmd_line_option::get<bool>() const;
template <>
std::u16string_view cmd_line_option::get<std::u16string_view>() const;
template <>
std::int32_t cmd_line_option::get<std::int32_t>() const;
template <>
std::uint64_t cmd_line_option::get<std::uint64_t>() const;
template <>
std::vector<std::u16string_view> cmd_line_option::get<std::vector<std::u16string_view>>() const;

// Flags of cmd_line_parser::parse.
struct cmd_line_parse_flags {
  bool ignore_unknown = false;  // drop syntax errors of single tokens and go on
  bool skip_required = false;   // do not check required options
};

class cmd_line_parser {
 public:
  cmd_line_parser();
  ~cmd_line_parser();
  cmd_line_parser(const cmd_line_parser&) = delete;
  cmd_line_parser& operator=(const cmd_line_parser&) = delete;

  // Register a switch (off unless `on_by_default`) / an option taking a value. A long name that
  // is already registered keeps its first record, which is returned. An empty short name gives
  // an option with a long form only.
  cmd_line_option& add_switch(std::u16string_view short_name, std::u16string_view long_name,
                              bool on_by_default = false);
  cmd_line_option& add_option(std::u16string_view short_name, std::u16string_view long_name);

  void parse(std::u16string_view command_line, cmd_line_parse_flags flags = {});
  // The same for arguments already split (the program first), taken as they are.
  void parse_arguments(std::vector<std::u16string> arguments, cmd_line_parse_flags flags = {});

  // Splits a command line into tokens (blanks separate; a token starting with '"' runs to the
  // next '"'; backslashes are ordinary).
  static std::vector<std::u16string> split(std::u16string_view command_line);

  // Lookups; the empty name is never found.
  const cmd_line_option* find_long(std::u16string_view name) const;
  const cmd_line_option* find_short(std::u16string_view name) const;

  const std::vector<std::u16string_view>& positional() const noexcept { return positional_; }
  std::size_t size() const noexcept;
  bool parsed() const noexcept { return parsed_; }

 private:
  cmd_line_option& add(std::u16string_view short_name, std::u16string_view long_name, bool takes_value);
  cmd_line_option* find(std::u16string_view name, bool long_name) const;
  // Handles the option token at tokens_[i]; returns the index of the last token it used.
  std::size_t match_option(std::size_t i);

  struct by_long {};
  struct by_short {};
  using table = boost::multi_index_container<
      std::unique_ptr<cmd_line_option>,
      boost::multi_index::indexed_by<
          boost::multi_index::ordered_unique<
              boost::multi_index::tag<by_long>,
              boost::multi_index::member<cmd_line_option, std::u16string, &cmd_line_option::long_name>>,
          // Non-unique: several options may have an empty short name (a long form only).
          boost::multi_index::ordered_non_unique<
              boost::multi_index::tag<by_short>,
              boost::multi_index::member<cmd_line_option, std::u16string, &cmd_line_option::short_name>>>>;

  table options_;
  std::vector<std::u16string_view> positional_;
  std::vector<std::u16string> tokens_;
  bool parsed_ = false;
};

}  // namespace vorn
