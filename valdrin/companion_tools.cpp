/*
 * Starts a companion program from its registered install folder, or opens a web page in its place
 * when the program is not found or fails to launch. Help works the same way, with a local help
 * file first and an online page second. The caller's report callback travels down these fallbacks
 * and is called when the last one has failed too. Since that can happen after the functions here
 * have returned, the callbacks own copies of the strings they use.
 */
#include "valdrin/companion_tools.hpp"

#include <vector>

#include "platform/base/utf.hpp"
#include "platform/registry/registry.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/windows.hpp"
#include "vorn/core/text/format.hpp"

#ifndef TESS_VALDRIN_SITE_ADDRESS
#define TESS_VALDRIN_SITE_ADDRESS "https://www.qvxsoftware.example/"
#endif

namespace valdrin {
namespace {

using namespace ts_printf::literals;
namespace fs = std::filesystem;

constexpr char16_t uninstall_key[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Gives no value when the key cannot be opened, or when the entry is missing or not a string type.
// An empty string in the registry comes back as an empty value, which the caller rejects.
std::optional<std::u16string> install_location(std::u16string_view product_code) {
  const std::u16string key = uninstall_key + std::u16string(product_code);
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0, size = 0;
  std::optional<std::u16string> value;
  // The first query passes no buffer and fetches just the type and the size in bytes.
  if (RegQueryValueExW(opened, u"InstallLocation", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // One unit more than the reported size, zero-filled: a value of 40 bytes gets a buffer of 21
    // units.
    std::vector<char16_t> data(size / sizeof(char16_t) + 1, u'\0');
    DWORD got = DWORD(data.size() * sizeof(char16_t));
    if (RegQueryValueExW(opened, u"InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &got) == ERROR_SUCCESS) {
      // `got` counts bytes, hence the division. Registry strings may be stored with or without
      // terminators, so trailing nulls are stripped to give the same text either way.
      std::u16string text(data.data(), std::min<std::size_t>(got / sizeof(char16_t), data.size()));
      while (!text.empty() && text.back() == u'\0') text.pop_back();
      value = std::move(text);
    }
  }
  RegCloseKey(opened);
  return value;
}

void open_page(HWND owner, const std::u16string& address, unopened_report report) {
  tess::shell::open_target(owner, address.c_str(), [address, report = std::move(report)] {
    if (report) report(address);
  });
}

}  // namespace

// Adjacent literals are joined at compile time, and the empty `u""` turns the narrow build setting
// into UTF-16. The setting therefore has to be a string literal.
std::u16string_view site_address() noexcept { return u"" TESS_VALDRIN_SITE_ADDRESS; }

std::u16string tool_page_address(std::u16string_view word) {
  return ts_printf::format(u"{}dispatch/tavrenk3/{}"_tsf, site_address(), word);
}

std::optional<fs::path> installed_tool_program(const companion_tool& tool) {
  const auto location = install_location(tool.product_code);
  if (!location || location->empty()) return std::nullopt;
  std::string folder = tess::utf16_to_utf8(*location);
  // Separators are unified before the absolute-path test. A relative location is refused, so the
  // program is not looked up against the current directory.
  std::replace(folder.begin(), folder.end(), '\\', '/');
  const fs::path path(folder);
  if (!path.is_absolute()) return std::nullopt;
  return path / tool.program;
}

void open_tool_page(HWND owner, std::u16string_view word, unopened_report report) {
  open_page(owner, tool_page_address(word), std::move(report));
}

bool start_tool(HWND owner, const companion_tool& tool, std::u16string_view word, unopened_report report) {
  if (const auto program = installed_tool_program(tool)) {
    const std::u16string file = tess::utf8_to_utf16(program->string());
    SHELLEXECUTEINFOW info;
    info.fMask = SEE_MASK_UNICODE;
    info.hwnd = owner;
    // The structure keeps a bare pointer, so `file` must stay alive until ShellExecuteExW returns.
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWDEFAULT;
    if (ShellExecuteExW(&info)) return true;
  }
  // Reached both when no program is installed and when launching it failed. `report` is moved here
  // and nowhere earlier, so it is still intact for the page.
  open_tool_page(owner, word, std::move(report));
  return false;
}

bool start_port_tool(HWND owner, std::u16string_view word, unopened_report report) {
  return start_tool(owner, port_tool, word, std::move(report));
}

bool start_monitor_tool(HWND owner, unopened_report report) {
  return start_tool(owner, monitor_tool, u"monitor-port", std::move(report));
}

void show_help_contents(const std::u16string& program_folder, unopened_report report) {
  show_help_page(program_folder, {}, std::move(report));
}

void show_help_page(const std::u16string& program_folder, std::u16string_view page, unopened_report report) {
  std::u16string file = program_folder;
  // Adds a separator unless the folder is empty or already ends in one. Folder `C:\App` with page
  // `find.html` ends up as `C:\App/vuvurizo.chm::/find.html`.
  if (!file.empty() && file.back() != u'\\' && file.back() != u'/') file += u'/';
  file += u"vuvurizo.chm";
  const UINT command = page.empty() ? HH_DISPLAY_TOC : HH_DISPLAY_TOPIC;
  if (!page.empty()) file += u"::/" + std::u16string(page);
  const std::u16string address = tool_page_address(u"online-doc");
  const fs::path local = tess::shell::help_page(file.c_str(), command, 0);
  // The local page is the one to name when it exists: the online page only stands in for it.
  const std::u16string named = local.empty() ? address : tess::utf8_to_utf16(local.string(), u'\uFFFD');
  tess::shell::open_help(GetDesktopWindow(), file.c_str(), command, 0,
                         [address, named, report = std::move(report)] {
                           // The inner callback ignores the address it is given and reports
                           // `named`, so the user is told of the local page if there is one. The
                           // owner is null because this may run later, from the message loop.
                           open_page(nullptr, address, [named, report](const std::u16string&) {
                             if (report) report(named);
                           });
                         });
}

}  // namespace valdrin
