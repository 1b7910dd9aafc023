// Percent-encoding of link targets (help topic names).
#pragma once

#include <string>
#include <string_view>

namespace ts_printf {

// Replaces `out` by `utf8` with every byte other than A-Z, a-z, 0-9, "-", ".", "_" and "~"
// written as "%" and two upper-case hexadecimal digits.
void url_percent_encode(std::u16string& out, std::string_view utf8);

}  // namespace ts_printf
