// The Uninstall entry's values.
#include "setup/engine/uninstall_entry.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/base/command_line.hpp"
#include "platform/base/utf.hpp"
#include "setup/engine/install_actions.hpp"
#include "setup/engine/package.hpp"

namespace setup {
namespace {

void set_text(HKEY key, const char16_t* name, const std::u16string& text) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size() * 2));
}
// The program's path as the first word of the entry's command lines, read the same by the
// program-name rule (no escapes) and by uninstall_command_arguments: in quotes; bare when it holds
// a quote but no blank. One with both has no such form: it keeps the escaped quotes (the path
// ends in "setup", so the closing quote is never escaped).
std::u16string program_word(const std::u16string& path) {
  const bool quote = path.find(u'"') != std::u16string::npos;
  if (!quote) return u"\"" + path + u"\"";
  if (path.find_first_of(u" \t") == std::u16string::npos) return path;
  // A path such as /a "b/setup comes here, and uninstall_command_arguments knows the result by its
  // backslash before the second quote.
  return tess::quote_argument(path);
}
void set_dword(HKEY key, const char16_t* name, std::uint32_t value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace

// The id is appended as it is, so the functions here check it with is_valid_app_id before they use
// the path.
std::u16string uninstall_key_path(std::u16string_view app_id) {
  return package::uninstall_root + std::u16string(app_id);
}

HKEY uninstall_root(const package& pkg) {
  return const_cast<package&>(pkg).command_line().machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The order matters: the id is checked before it becomes part of a key path, the key's old state
// is journalled before the key is created, and only then are values written. Recording after the
// creation would journal a key that this run had made itself.
HRESULT publish_uninstall_entry(package& pkg, install_journal& journal) {
  // Comes before the AppID check, so a portable package succeeds even without a valid id.
  if (pkg.is_portable()) return S_OK;
  const std::u16string app_id = pkg.get_property(u"AppID", false);
  if (!is_valid_app_id(app_id)) return E_INVALIDARG;
  const HKEY root = uninstall_root(pkg);
  const std::u16string path = uninstall_key_path(app_id);
  if (HRESULT hr = record_registry_key(journal, root, path); FAILED(hr)) return hr;
  HKEY key = nullptr;
  if (const LSTATUS status =
          RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE,
                          nullptr, &key, nullptr);
      status != 0)
    return HRESULT_FROM_WIN32(DWORD(status));
  const std::u16string program = program_word(pkg.expand(u"$(INSTALLDIR)Setup\\setup", true));
  const version_t& v = pkg.version();
  // The three command lines share the program word and differ in their options; ModifyPath has
  // none.
  set_text(key, u"UninstallString", program + u" -uninstall");
  set_text(key, u"QuietUninstallString", program + u" -uninstall -silent");
  set_text(key, u"ModifyPath", program);
  set_text(key, u"InstallLocation", pkg.get_property(u"INSTALLDIR", true));
  set_text(key, u"DisplayName", pkg.get_property(u"LongName", false));
  set_text(key, u"DisplayIcon", pkg.get_property(u"DisplayIcon", true));
  set_text(key, u"DisplayVersion", v.display_text());
  set_text(key, u"URLInfoAbout", pkg.get_property(u"URLInfoAbout", false));
  set_dword(key, u"NoRepair", 1);
  set_dword(key, u"VersionMajor", v.major);
  set_dword(key, u"VersionMinor", v.minor);
  set_text(key, u"Publisher", pkg.get_property(u"LongCompany", false));
  // These values keep the properties for a later run. INSTALLDIR is also written as
  // InstallLocation, so a change to how it is computed must reach both.
  set_text(key, u"QVX Setup Prop: INSTALLDIR", pkg.get_property(u"INSTALLDIR", true));
  set_text(key, u"QVX Setup Prop: STARTMENU", pkg.get_property(u"STARTMENU", true));
  const std::uint64_t packed = v.packed();
  RegSetValueExW(key, u"QVX Setup Prop: VERSION", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&packed),
                 sizeof packed);
  RegCloseKey(key);
  return S_OK;
}

std::vector<std::u16string> uninstall_command_arguments(std::u16string_view command) {
  // An escaped quote inside a quoted first word is the older form of a path with a quote.
  const std::size_t start = command.find_first_not_of(u" \t");
  if (start != std::u16string_view::npos && command[start] == u'"') {
    // Only the first quote after the opening one is looked at. In "/a \"b/setup" -uninstall it
    // follows a backslash, so the whole line goes by the escape rules; in "/a b/setup" -uninstall
    // it follows the p, so the program-name rule applies. The search starts after the opening
    // quote, so close - 1 is a valid index even for an empty pair of quotes.
    const std::size_t close = command.find(u'"', start + 1);
    if (close != std::u16string_view::npos && command[close - 1] == u'\\')
      return tess::split_command_line(command);
  }
  return tess::split_program_command_line(command);
}

std::vector<std::pair<std::string, std::string>> read_uninstall_entry(HKEY root, std::u16string_view app_id) {
  std::vector<std::pair<std::string, std::string>> values;
  // An invalid id gives the same empty result as a missing entry.
  if (!is_valid_app_id(app_id)) return values;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, uninstall_key_path(app_id).c_str(), 0, KEY_READ, &key) != 0) return values;
  for (DWORD i = 0;; ++i) {
    // A fresh buffer for each value, because length goes in as the room available and comes back
    // as the length of the name, to which the string is then cut.
    std::u16string name(REG_MAX_VALUE_NAME + 1, u'\0');
    DWORD length = DWORD(name.size()), type = 0, size = 0;
    // This call gives the name, the type and the data size; the data is fetched below into a
    // buffer of that size. Any status other than 0 ends the list, the normal end included.
    if (RegEnumValueW(key, i, name.data(), &length, nullptr, &type, nullptr, &size) != 0) break;
    name.resize(length);
    std::string data(size, '\0');
    RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    data.resize(size);
    std::string text;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      // An odd last byte is dropped by the division. Zeros at the end are stripped below, so text
      // stored with or without a terminator reads the same.
      std::u16string wide(data.size() / 2, u'\0');
      std::copy_n(data.data(), wide.size() * 2, reinterpret_cast<char*>(wide.data()));
      while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
      text = tess::utf16_to_utf8(wide);
    } else if (type == REG_DWORD && data.size() == 4) {
      // The size was checked above, so four bytes can be copied; a REG_DWORD of another size is
      // shown by its type and size instead.
      std::uint32_t n;
      std::copy_n(data.data(), 4, reinterpret_cast<char*>(&n));
      text = std::to_string(n);
    } else if (type == REG_QWORD && data.size() == 8) {
      std::uint64_t n;
      std::copy_n(data.data(), 8, reinterpret_cast<char*>(&n));
      // The text needs 18 characters and the final zero, 19 in all.
      char buffer[24];
      std::snprintf(buffer, sizeof buffer, "0x%016" PRIX64, n);
      text = buffer;
    } else {
      text = "(type " + std::to_string(type) + ", " + std::to_string(data.size()) + " bytes)";
    }
    values.emplace_back(tess::utf16_to_utf8(name), std::move(text));
  }
  RegCloseKey(key);
  std::sort(values.begin(), values.end());
  return values;
}

}  // namespace setup
