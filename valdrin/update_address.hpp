// The address of the update manifest, which valdrin hands to the shell's update check once the
// main window is up: the user's setting "UpdateAddress" (a text on the product's key, beside the
// settings of each major version, which the shell's save replaces whole), else the address the
// build was given. An empty address means no check.
#pragma once

#include <string>
#include <string_view>

struct ISiteUI;

namespace valdrin {

// The value name on the product's key of HKEY_CURRENT_USER.
inline constexpr char16_t update_address_value[] = u"UpdateAddress";

// The product's key of a settings key path ("Software\QVX Software\<product>\<major>\" gives
// "Software\QVX Software\<product>").
std::u16string update_address_key(std::u16string_view settings_path);

// The build's address (empty unless the build was configured with one).
std::u16string_view update_build_address() noexcept;

// The text of the setting when it exists (an empty text turns the check off), else
// `build_address`. A value of another type counts as missing.
std::u16string update_manifest_address(const std::u16string& settings_key,
                                       std::u16string_view build_address = update_build_address());

// Starts the shell's update check with the address of the site's product key, unless it is empty.
void start_update_check(ISiteUI& site);

}  // namespace valdrin
