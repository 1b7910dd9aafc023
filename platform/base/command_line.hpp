// The process's command line as one UTF-16 text (GetCommandLineW), built once from the argument
// vector with the quoting rules of the desktop this layer stands in for, and those rules'
// splitting back into arguments. An argument needs quotes when it is empty or holds a blank, a
// tab, a line break or a double quote; inside quotes, backslashes are literal except before a
// double quote, where each is doubled and a quote in the argument gets one more backslash.
//
//   int main(int argc, char** argv) { tess::set_command_line(argc, argv); ... }
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

// The command line; built from /proc/self/cmdline when set_command_line was not called. The
// text stays valid until the next set_command_line.
LPWSTR GetCommandLineW() noexcept;

namespace tess {

// Sets the program's arguments (UTF-8; invalid sequences become U+FFFD). Call at the start of
// main, before other threads read the command line.
void set_command_line(int argc, const char* const* argv);
void set_command_line(const std::vector<std::u16string>& arguments);
// The arguments the command line was built from.
std::vector<std::u16string> command_line_arguments();

// One argument quoted as needed / all of them joined with single blanks.
std::u16string quote_argument(std::u16string_view argument);
std::u16string build_command_line(const std::vector<std::u16string>& arguments);
// The arguments of a command line: blanks and tabs separate; the rules above are undone (two
// double quotes inside quotes are one literal quote). Every token, the first included, follows
// the same rules.
std::vector<std::u16string> split_command_line(std::u16string_view command_line);
// The same, except that the first token is a program name, which takes no escapes: in quotes it
// runs to the next quote, else to the first blank or tab, quotes kept.
std::vector<std::u16string> split_program_command_line(std::u16string_view command_line);

}  // namespace tess

TESS_API_END
