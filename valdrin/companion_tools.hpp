// The maker's companion programs (the port tool and the monitoring tool), found through the
// "InstallLocation" of their machine-wide uninstall entries and started without arguments, and
// the pages of the maker's web site opened in their place when they are missing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/types.hpp"

namespace valdrin {

struct companion_tool {
  std::u16string_view product_code;  // braced, names the uninstall key
  std::string_view program;          // file name inside the install location
};
inline constexpr companion_tool port_tool{u"{6F2B3C9A-1D4E-4B7F-9A21-5C8E0D3B7A41}", "tindrel"};
inline constexpr companion_tool monitor_tool{u"{0E9D4C2B-7A36-4F18-8B5D-2C61A9F3E705}", "bastome"};

// The base address of the maker's web site (a build setting: absolute https, ends with "/").
std::u16string_view site_address() noexcept;
// "<base>dispatch/tavrenk3/<word>".
std::u16string tool_page_address(std::u16string_view word);

// The tool's program: its absolute "InstallLocation" joined with the program name. None when
// the entry or value is missing, or the location is not an absolute path.
std::optional<std::filesystem::path> installed_tool_program(const companion_tool& tool);

// Called with a page (a path or an address) that no program opened: at once, or seconds later
// from the message loop when the opener fails then.
using unopened_report = std::function<void(const std::u16string& page)>;

// Opens "<base>dispatch/tavrenk3/<word>" owned by `owner`.
void open_tool_page(HWND owner, std::u16string_view word, unopened_report report = {});
// Starts the tool, or opens the page of `word` when it is missing or does not start.
// Returns whether the tool was started.
bool start_tool(HWND owner, const companion_tool& tool, std::u16string_view word,
                unopened_report report = {});
// The port commands' tool with their word; the monitoring tool with "monitor-port".
bool start_port_tool(HWND owner, std::u16string_view word, unopened_report report = {});
bool start_monitor_tool(HWND owner, unopened_report report = {});
// Shows "vuvurizo" help from `program_folder`, else opens "<base>dispatch/tavrenk3/online-doc".
// When neither opens, reports the local page when there is one, else the address.
void show_help_contents(const std::u16string& program_folder, unopened_report report);
// The same for one page of that help ("find.html").
void show_help_page(const std::u16string& program_folder, std::u16string_view page, unopened_report report);

}  // namespace valdrin
