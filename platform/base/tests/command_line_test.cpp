#include "platform/base/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using args = std::vector<std::u16string>;

// Arguments that need care, each with its quoted form.
struct quoting_case {
  std::u16string argument;
  std::u16string quoted;
};
const quoting_case quoting_cases[] = {
    {u"plain", u"plain"},
    {u"", u"\"\""},
    {u"two words", u"\"two words\""},
    {u"tab\there", u"\"tab\there\""},
    {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
    {u"a\"b", u"\"a\\\"b\""},
    {u"C:\\dir\\file", u"C:\\dir\\file"},  // backslashes alone stay as they are
    {u"C:\\my dir\\", u"\"C:\\my dir\\\\\""},
    {u"back\\\"quote", u"\"back\\\\\\\"quote\""},
    {u"\\\\server share\\\\", u"\"\\\\server share\\\\\\\\\""},
    {u"\"", u"\"\\\"\""},
    {u"ünï ✓", u"\"ünï ✓\""},
};

TEST(command_line, EachAwkwardArgumentIsQuotedAndSplitBackUnchanged) {
  args all = {u"/opt/tess/zentrad"};
  for (const auto& c : quoting_cases) {
    EXPECT_EQ(tess::quote_argument(c.argument), c.quoted);
    EXPECT_EQ(tess::split_command_line(tess::quote_argument(c.argument)), args{c.argument});
    all.push_back(c.argument);
  }
  EXPECT_EQ(tess::split_command_line(tess::build_command_line(all)), all);
}

TEST(command_line, SplittingFollowsTheQuotingRulesForTextsWeDidNotBuild) {
  const std::pair<std::u16string, args> cases[] = {
      {u"", {}},
      {u"   ", {}},
      {u"a  b\tc", {u"a", u"b", u"c"}},
      {u"\"a b\"c d", {u"a bc", u"d"}},          // quotes only toggle; the argument goes on
      {u"a\\\\\\b", {u"a\\\\\\b"}},              // backslashes before no quote are literal
      {u"\"a\\\\\" b", {u"a\\", u"b"}},          // an even count before a quote is halved
      {u"\"open", {u"open"}},                    // an unclosed quote runs to the end
      {u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},  // two quotes inside quotes are one
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(tess::split_command_line(text), expected);
}

TEST(command_line, AProgramNameTakesNoEscapes) {
  const std::pair<std::u16string, args> cases[] = {
      {u"", {}},
      {u"\"/a\\\" \"b c\"", {u"/a\\", u"b c"}},                // in quotes, up to the next quote
      {u"/a\"b\" c \"d\\\"e\"", {u"/a\"b\"", u"c", u"d\"e"}},  // bare, quotes kept; the rest escapes
      {u"\"/a b\"c", {u"/a b", u"c"}},                         // the next argument starts after the quote
      {u"\"/open", {u"/open"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(tess::split_program_command_line(text), expected);
}

TEST(command_line, SetCommandLineBuildsTheProcessCommandLine) {
  const char* argv[] = {"/usr/bin/zentrad", "--beta-path", "/tmp/a b", "", "-m"};
  tess::set_command_line(5, argv);
  EXPECT_EQ(std::u16string(GetCommandLineW()), u"/usr/bin/zentrad --beta-path \"/tmp/a b\" \"\" -m");
  EXPECT_EQ(tess::command_line_arguments(),
            (args{u"/usr/bin/zentrad", u"--beta-path", u"/tmp/a b", u"", u"-m"}));
  const char* invalid[] = {"prog", "bad\xff"};
  tess::set_command_line(2, invalid);
  EXPECT_EQ(std::u16string(GetCommandLineW()), u"prog bad\uFFFD");
}

}  // namespace
