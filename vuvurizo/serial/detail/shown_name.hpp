// A name from outside (a process name read from /proc) as it may be shown to a user: invalid
// UTF-8 becomes U+FFFD; controls, format characters (direction marks, embeddings, overrides and
// isolates, zero-width characters) and line and paragraph separators are dropped.
#pragma once

#include <string>
#include <string_view>

namespace vuvurizo::detail {

std::string shown_name(std::string_view raw);

}  // namespace vuvurizo::detail
