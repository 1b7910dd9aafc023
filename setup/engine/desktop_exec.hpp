// The quoting of one argument of a desktop entry's "Exec" key: quoted as desktop entries quote
// arguments (`"`, `` ` ``, `$` and `\` escaped, "%" doubled), then escaped as their string values
// are, so that the launcher passes exactly this text as one argument.
#pragma once

#include <string>
#include <string_view>

namespace setup {

std::string desktop_exec_argument(std::string_view argument);

}  // namespace setup
