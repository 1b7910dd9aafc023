// Where cabinets are uploaded: the build's upload address (empty unless a distributor sets it),
// or TESS_BRELLOW_UPLOAD_URL. Dumps hold process memory, so only HTTPS is taken; plain HTTP only
// to a loopback host and only with TESS_ALLOW_LOOPBACK_HTTP=1 (tests).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brellow::report {

bool is_acceptable_upload_address(std::string_view address, bool allow_loopback_http);

// The address cabinet names are appended to, with a trailing '/'. nullopt when none is set or
// the one set is not acceptable: then nothing is uploaded.
std::optional<std::string> upload_base_address();

}  // namespace brellow::report
