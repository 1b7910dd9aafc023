// Date-time text of settings values: "YYYY-MM-DDTHH:MM:SS+hhmm" in local time with its UTC
// offset on writing; on reading that form, then the same without offset (UTC), and where
// allowed a bare date.
#pragma once

#include <string>
#include <string_view>

#include "vorn/core/settings/nsm/value_kind.hpp"

namespace vorn::nsm::details {

std::string format_time(time_point value);
bool parse_time(std::string_view text, time_point& value, bool allow_date_only);

}  // namespace vorn::nsm::details
