/*
 * Pins down how a command line is split into tokens, matched against registered options and read
 * back as typed values. Most cases share a fixture whose parser is reused for several lines, so
 * they also show that values from one parse do not leak into the next. Malformed lines fail in
 * parse, while a value of the wrong type fails only when it is read with get.
 */
#include "vorn/core/base/util/cmd_line_parser.hpp"

#include <gtest/gtest.h>

using vorn::cmd_line_parser;
using vorn::cmd_line_syntax_error;

namespace {

using views = std::vector<std::u16string_view>;

// The shell's options: value options and switches, long and short names alike but for "m".
struct shell_parser : ::testing::Test {
  cmd_line_parser p;
  shell_parser() {
    p.add_option(u"error-reporting", u"error-reporting").set_default(std::u16string_view());
    p.add_option(u"beta-path", u"beta-path").set_default(std::u16string());
    p.add_option(u"download-beta", u"download-beta").set_default(std::u16string_view());
    p.add_switch(u"clear-beta", u"clear-beta");
    p.add_switch(u"m", u"minimize");
  }
  bool minimize() const { return p.find_long(u"minimize")->get<bool>(); }
  std::u16string_view beta_path() const { return p.find_long(u"beta-path")->get<std::u16string_view>(); }
  // Returns the syntax error's text, or an empty string when the line parses; any other exception
  // escapes and fails the test.
  std::string error_of(std::u16string_view line, vorn::cmd_line_parse_flags flags = {}) {
    try {
      p.parse(line, flags);
    } catch (const cmd_line_syntax_error& e) {
      return e.what();
    }
    return "";
  }
};

}  // namespace

// split keeps the program name as the first token. A quote is special only at the start of a
// token: a"b"c keeps its quotes, and backslashes are literal. Only blanks separate, so a tab stays
// inside its token, and an unclosed quote runs to the end of the line.
TEST(CmdLineSplit, QuotesBlanksAndTabs) {
  struct row {
    std::u16string_view line;
    std::vector<std::u16string> tokens;
  } rows[] = {
      {u"", {}},
      {u"   ", {}},
      {u"prog a \"b c\" d", {u"prog", u"a", u"b c", u"d"}},
      {u"prog \"a b\"c", {u"prog", u"a b", u"c"}},  // the closing quote ends the token
      {u"prog \"\" x", {u"prog", u"", u"x"}},
      {u"prog \"never closed", {u"prog", u"never closed"}},
      {u"prog a\tb", {u"prog", u"a\tb"}},
      {u"prog a\"b\"c C:\\dir\\", {u"prog", u"a\"b\"c", u"C:\\dir\\"}},
      {u"  prog   x  ", {u"prog", u"x"}},
  };
  for (const auto& r : rows) EXPECT_EQ(cmd_line_parser::split(r.line), r.tokens);
}

// No suffix or "+" turns a switch on and "-" turns it off. Short and long forms set the same
// record, so in "-m --minimize-" the later one wins and the result is false.
TEST_F(shell_parser, SwitchesTakeTheirSuffixAndNamesAreCaseSensitive) {
  struct row {
    std::u16string_view line;
    bool minimize;
  } rows[] = {
      {u"prog --minimize", true}, {u"prog -m", true}, {u"prog --minimize-", false},    {u"prog -m+", true},
      {u"prog -m-", false},       {u"prog", false},   {u"prog -m --minimize-", false},
  };
  for (const auto& r : rows) {
    p.parse(r.line);
    EXPECT_EQ(minimize(), r.minimize);
    EXPECT_TRUE(p.parsed());
  }
  EXPECT_EQ(error_of(u"prog --Minimize"), "Invalid command line argument specified");
  EXPECT_EQ(error_of(u"prog -minimize"), "Invalid command line argument specified");  // short names are words
}

TEST_F(shell_parser, ValueOptionsTakeTheNextTokenWhateverItIs) {
  // The quotes are stripped, the blank inside them does not split the path, and the program name
  // is not counted as positional.
  p.parse(u"C:\\prog.exe --beta-path \"C:\\Program Files\\beta\" x");
  EXPECT_EQ(beta_path(), u"C:\\Program Files\\beta");
  EXPECT_EQ(p.positional(), (views{u"x"}));

  // Here --minimize is consumed as the path's value, so the switch itself keeps its default of
  // false.
  p.parse(u"prog --beta-path --minimize");
  EXPECT_EQ(beta_path(), u"--minimize");
  EXPECT_FALSE(minimize());

  p.parse(u"prog --beta-path a --beta-path b");  // the last occurrence wins
  EXPECT_EQ(beta_path(), u"b");

  p.parse(u"prog");  // absent: the typed default, and the value does not survive the parse
  EXPECT_FALSE(p.find_long(u"beta-path")->present);
  EXPECT_EQ(beta_path(), u"");
}

// The lines "-", "--" and "-+" leave no name once dashes and suffix are taken off, and count as
// unknown options.
TEST_F(shell_parser, SyntaxErrorsAndIgnoringThem) {
  struct row {
    std::u16string_view line;
    std::string error;
  } rows[] = {
      {u"prog --beta-path", "Command line argument's value is missing"},
      {u"prog --nothing", "Invalid command line argument specified"},
      {u"prog -", "Invalid command line argument specified"},
      {u"prog --", "Invalid command line argument specified"},
      {u"prog -+", "Invalid command line argument specified"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(error_of(r.line), r.error);
    EXPECT_FALSE(p.parsed());
    // ignore_unknown also forgives the missing value of --beta-path, although that option is
    // known.
    EXPECT_EQ(error_of(r.line, {.ignore_unknown = true}), "");
  }
  // A value stored before a failing token stays stored.
  EXPECT_EQ(error_of(u"prog -m --nothing"), "Invalid command line argument specified");
  EXPECT_TRUE(minimize());

  // An ignored option does not swallow the token after it: "a" becomes positional and -m is still
  // recognised.
  p.parse(u"prog --nothing a -m", {.ignore_unknown = true});
  EXPECT_TRUE(minimize());
  EXPECT_EQ(p.positional(), (views{u"a"}));
}

// The long name is the key. The second call asks for a value option with another short name, yet
// gets the existing switch back unchanged in kind, and the count stays at the fixture's five.
TEST_F(shell_parser, RegisteringALongNameTwiceReturnsTheFirstRecord) {
  auto& first = const_cast<vorn::cmd_line_option&>(*p.find_long(u"minimize"));
  EXPECT_EQ(&p.add_option(u"x", u"minimize"), &first);
  EXPECT_FALSE(first.takes_value);
  EXPECT_EQ(p.size(), 5u);
}

TEST(CmdLineParser, LongOnlyOptionsTypedValuesListsAndRequired) {
  cmd_line_parser p;
  // The third argument is the switch's default, so user reads true when absent and needs "-user-"
  // to become false.
  p.add_switch(u"user", u"user", true);
  // An empty short name means there is no short form and does not clash with other empty ones.
  p.add_switch(u"", u"allow-error");
  p.add_option(u"", u"server").set_default(std::u16string_view(u"none"));
  p.add_option(u"", u"type").set_default(std::int32_t(0));
  p.add_option(u"", u"wait-process").set_default(std::uint64_t(0));
  p.add_option(u"prop", u"prop").set_multiple();
  EXPECT_EQ(p.size(), 6u);  // several long-only options coexist

  // The value -3 is taken although it starts with a dash, and -prop and --prop append to one list
  // in command line order.
  p.parse(u"setup --allow-error --server s1 --type -3 --wait-process 1234 -prop A=1 --prop B=2 pos");
  EXPECT_TRUE(p.find_long(u"user")->get<bool>());  // its default
  EXPECT_TRUE(p.find_long(u"allow-error")->get<bool>());
  EXPECT_EQ(p.find_long(u"server")->get<std::u16string_view>(), u"s1");
  EXPECT_EQ(p.find_long(u"type")->get<std::int32_t>(), -3);
  EXPECT_EQ(p.find_long(u"wait-process")->get<std::uint64_t>(), 1234u);
  EXPECT_EQ(p.find_long(u"prop")->get<views>(), (views{u"A=1", u"B=2"}));
  EXPECT_EQ(p.positional(), (views{u"pos"}));

  p.parse(u"setup -user-");
  EXPECT_FALSE(p.find_long(u"user")->get<bool>());
  EXPECT_EQ(p.find_long(u"server")->get<std::u16string_view>(), u"none");
  EXPECT_EQ(p.find_long(u"type")->get<std::int32_t>(), 0);
  // The list is emptied by a new parse, so A=1 and B=2 do not remain.
  EXPECT_TRUE(p.find_long(u"prop")->get<views>().empty());
  EXPECT_THROW(p.parse(u"setup -server x"), cmd_line_syntax_error);  // long form only

  // Conversion must use up the whole token and fit the type: 4294967296 is 2^32, too large for
  // int32_t. The added quotes keep "1 2" a single token.
  for (std::u16string_view bad : {u"12x", u"x", u"4294967296", u"1 2"}) {
    // parse accepts the text as it is; the error comes from get.
    p.parse(std::u16string(u"setup --type \"") + std::u16string(bad) + u"\"");
    EXPECT_THROW(p.find_long(u"type")->get<std::int32_t>(), cmd_line_syntax_error);
  }
  // A negative number is refused for an unsigned type, not wrapped to a huge value.
  p.parse(u"setup --wait-process -1");
  EXPECT_THROW(p.find_long(u"wait-process")->get<std::uint64_t>(), cmd_line_syntax_error);

  // Registered last because from here on a plain parse without -r throws, which would have broken
  // the lines above.
  auto& req = p.add_option(u"r", u"required-one").set_required();
  (void)req;
  EXPECT_THROW(p.parse(u"setup"), cmd_line_syntax_error);
  p.parse(u"setup", {.skip_required = true});
  p.parse(u"setup -r v");
  EXPECT_TRUE(p.parsed());
}
