/*
 * Finds the program's help pages and opens them at a topic, with the online pages to fall back on.
 * The path comes from a registered service or from the executable's own path, and the topic
 * travels as the fragment of a redirect page inside it. If the local page cannot be shown, a
 * callback sends the topic to the online help service. The address and message builders keep no
 * state and only turn their arguments into text.
 */
#include "vorn/ui/dialogs/help_topics.hpp"

#include <system_error>
#include <vector>

#include "platform/base/module.hpp"
#include "platform/base/utf.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/window/windows.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/ui/text/markup_escape.hpp"

namespace vorn::help {

std::u16string help_file_path() {
  std::u16string answer;
  if (services::process_services != nullptr)
    services::process_services->query_service(help_file_service, nullptr, &answer);
  if (!answer.empty()) return answer;
  std::vector<char16_t> buffer(260);
  for (;;) {
    // A path that does not fit is cut off and the buffer's size returned, so only a smaller result
    // is a whole path. Otherwise the buffer doubles, 260 to 520 and so on, and the call is
    // repeated.
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0) throw std::system_error(int(GetLastError()), std::system_category(), "GetModuleFileNameW");
    if (n < buffer.size())
      return replace_extension(std::u16string_view(buffer.data(), n), help_file_extension);
    buffer.resize(buffer.size() * 2);
  }
}

std::u16string replace_extension(std::u16string_view path, std::u16string_view extension) {
  const auto slash = path.find_last_of(u"/\\");
  const std::size_t name_start = slash == std::u16string_view::npos ? 0 : slash + 1;
  const std::u16string_view name = path.substr(name_start);
  std::u16string result(path);
  const auto dot = name.rfind(u'.');
  // Only a dot inside the file name counts, and not a leading one: "C:\v1.2\app.exe" has its name
  // at 8 and the dot at 3 in it, so 11 characters stay, while ".profile" is kept whole.
  if (name != u"." && name != u".." && dot != std::u16string_view::npos && dot != 0)
    result.resize(name_start + dot);
  if (extension.empty() || extension.front() != u'.') result += u'.';
  result += extension;
  return result;
}

std::u16string percent_encode(std::string_view utf8) {
  static constexpr char16_t hex[] = u"0123456789ABCDEF";
  std::u16string out;
  for (const char ch : utf8) {
    // Unsigned, so that a byte above 0x7F gives table indexes from 0 to 15 below; the UTF-8 bytes
    // C3 A9 become "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += char16_t(c);
    } else {
      out += u'%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::u16string online_help_address(const online_help& site, std::string_view topic) {
  return site.base_address + u"online-doc/" + site.root_name + u"/" + percent_encode(topic);
}

std::u16string unopened_help_message(std::u16string_view page) {
  return u"No program could open the help page " + escape_markup(page) +
         u".\n\nOpen it in a web browser, or set a default browser for web pages.";
}

std::u16string unopened_page_message(std::u16string_view page) {
  return u"No program could open the page " + escape_markup(page) +
         u".\n\nOpen it in a web browser, or set a default browser for web pages.";
}

void show_help_topic(const std::u16string& help_file, std::string_view topic) {
  const std::u16string page = help_file + u"::/redirect.html#" + tess::utf8_to_utf16(topic, u'\uFFFD');
  const auto local = tess::shell::help_page(page.c_str(), HH_DISPLAY_TOPIC, 0);
  // Asked when the local page is missing, or when no program opened it (perhaps seconds later):
  // the page that did not open is named with its topic, the page the user asked for.
  auto ask_online =
      [topic = std::string(topic),
       unopened = local.empty() ? std::u16string()
                                : tess::utf8_to_utf16(local.string() + "#" + std::string(topic), u'\uFFFD')] {
        // The request only views the topic, which the callback owns as a copy because it may run
        // after show_help_topic has returned.
        help_request request{topic, unopened};
        if (services::process_services != nullptr)
          services::process_services->query_service(online_help_service, &request, nullptr);
      };
  tess::shell::open_help(GetDesktopWindow(), page.c_str(), HH_DISPLAY_TOPIC, 0, std::move(ask_online));
}

}  // namespace vorn::help
