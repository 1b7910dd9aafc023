// Where cabinets are uploaded: the build's upload address, empty unless a distributor sets it.
// Nothing the reporter inherits from the crashed program can change it. Dumps hold process
// memory, so only HTTPS is taken; plain HTTP only to a loopback host, where a caller allows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brellow::report {

bool is_acceptable_upload_address(std::string_view address, bool allow_loopback_http);

// `address` with a trailing '/', the base cabinet names are appended to; nullopt when it is empty
// or not acceptable: then nothing is uploaded.
std::optional<std::string> upload_base_address(std::string_view address, bool allow_loopback_http);

// The build's address as a base address.
std::optional<std::string> upload_base_address();

}  // namespace brellow::report
