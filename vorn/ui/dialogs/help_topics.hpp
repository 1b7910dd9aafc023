// Opening the program's documentation at a named topic: the local help pages beside the
// program, else the online documentation.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/guid.hpp"
#include "platform/base/types.hpp"
#include "vorn/core/base/services/service_id.hpp"

namespace vorn::help {

inline constexpr std::uint32_t help_file_service = 0x8AFC0DB0;
// Asked when the local pages cannot show a topic. Request: a help_request; out unused. The
// shell answers it by opening the online page.
inline constexpr std::uint32_t online_help_service =
    services::service_id_of(make_guid("{2E2F0C45-6AC4-4667-BAE1-57D863F58093}"));

// The extension of the local help beside the program: a folder of HTML pages.
inline constexpr std::u16string_view help_file_extension = u"help";

struct help_request {
  std::string_view topic;  // UTF-8
  // The local page of the topic, with the topic as its fragment, when it exists but no program
  // opened it; else empty.
  std::u16string unopened_page;
};

// The message for a help page (a path or an address) that no program could open.
std::u16string unopened_help_message(std::u16string_view page);
// The message for another page (an address) that no program could open.
std::u16string unopened_page_message(std::u16string_view page);

// Where the online pages are: a base address (an https: setting), the help root name and the
// window that opens them.
struct online_help {
  std::u16string base_address;
  std::u16string root_name;
  HWND window = nullptr;
};

// The help file: a registered override (service 0x8AFC0DB0, taken unchanged), else the
// executable's path with the extension help_file_extension. Throws std::system_error when the
// executable's path cannot be read.
std::u16string help_file_path();
// `path` with its file name's extension replaced by `extension` (no leading dot).
std::u16string replace_extension(std::u16string_view path, std::u16string_view extension);
// Every byte of `utf8` except A-Z, a-z, 0-9 and "-._~" as "%XX".
std::u16string percent_encode(std::string_view utf8);
// base_address + "online-doc/{root}/{encoded topic}".
std::u16string online_help_address(const online_help& site, std::string_view topic);
// Shows `topic` (UTF-8) in the help pages of `help_file`; when they cannot be shown, at once or
// when their opener fails later, asks online_help_service to open the online page.
void show_help_topic(const std::u16string& help_file, std::string_view topic);

}  // namespace vorn::help
