#include "platform/base/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/core/base/util/cmd_line_parser.hpp"

namespace {

using args = std::vector<std::u16string>;

// The parser takes a quoted token to the next double quote and keeps backslashes, so it reads
// back every argument without a double quote that does not end in a backslash while quoted.
TEST(process_command_line, TheParserReadsBackTheArgumentsOfTheProgram) {
  const args arguments = {u"/opt/tess/zentrad",
                          u"--beta-path",
                          u"/home/me/my builds/beta",
                          u"",
                          u"-m",
                          u"tab\tinside",
                          u"C:\\dir\\file",
                          u"C:\\a b\\c",
                          u"--error-reporting",
                          u"port.serial=3,x",
                          u"ünï ✓"};
  tess::set_command_line(arguments);
  vorn::cmd_line_parser parser;
  parser.add_option(u"beta-path", u"beta-path");
  parser.add_option(u"error-reporting", u"error-reporting");
  parser.add_switch(u"m", u"minimize");
  parser.parse(GetCommandLineW());
  EXPECT_EQ(parser.find_long(u"beta-path")->get<std::u16string_view>(), u"/home/me/my builds/beta");
  EXPECT_EQ(parser.find_long(u"error-reporting")->get<std::u16string_view>(), u"port.serial=3,x");
  EXPECT_TRUE(parser.find_long(u"minimize")->get<bool>());
  const std::vector<std::u16string_view> positional(parser.positional().begin(), parser.positional().end());
  EXPECT_EQ(positional, (std::vector<std::u16string_view>{u"", u"tab\tinside", u"C:\\dir\\file",
                                                          u"C:\\a b\\c", u"ünï ✓"}));
}

}  // namespace
