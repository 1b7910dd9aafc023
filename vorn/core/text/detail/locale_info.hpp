// The locale data the formatter reads: separators and the locale for time patterns.
#pragma once

#include <locale.h>

namespace ts_printf::detail {

// The POSIX locale used for time patterns; never null.
locale_t time_locale();

}  // namespace ts_printf::detail
