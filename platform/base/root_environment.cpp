/*
 * Rebuilds the environment of a process whose effective user is root. It works in three stages:
 * the caller's folder values are judged and the accepted ones set aside, every named variable that
 * kept_as_given refuses is removed, and then the accepted folders, HOME, PATH and root's names are
 * written. The name lists at the top drive the first two stages.
 */
#include "platform/base/root_environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/environment.hpp"
#include "platform/base/test_switches.hpp"
#include "platform/base/user_folders.hpp"

extern char** environ;

namespace tess {
namespace {

// The display, its authority file, and the choice of the product's window system.
constexpr std::string_view caller_variables[] = {"DISPLAY", "XAUTHORITY", "TESS_DISPLAY"};
// Values that could name a file (a locale by its path) or format text are not taken, as sudo
// takes none.
constexpr std::string_view checked_variables[] = {"LANG", "LANGUAGE", "TERM"};
// Unless `kept` names them, the sweep removes these too; the accepted ones are put back afterwards
// from their saved copies.
constexpr std::string_view folder_variables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME",         "XDG_STATE_HOME",
                                                 "XDG_CACHE_HOME",  "XDG_RUNTIME_DIR",       "TMP",
                                                 "TMPDIR",          "TESSALINE_MACHINE_ROOT"};
constexpr std::string_view sanitizer_variables[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS",
                                                    "TSAN_OPTIONS"};

// A sanitizer build (never shipped) keeps its reports' settings, suppressions among them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized_build = true;
#else
constexpr bool sanitized_build = false;
#endif

bool listed(std::string_view name, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Takes the constant tables above, with their size deduced; the other overload serves the list
// passed in by the caller.
template <std::size_t n>
bool listed(std::string_view name, const std::string_view (&list)[n]) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// An empty value passes. "en_US.UTF-8" passes as well, while "/tmp/x" does not.
bool plain_value(std::string_view value) { return value.find_first_of("/%") == std::string_view::npos; }

// Whether root keeps the variable as its caller gave it.
bool kept_as_given(std::string_view name, std::string_view value,
                   std::initializer_list<std::string_view> kept) {
  // The first rule that matches the name decides. TESS_DISPLAY is therefore kept here without the
  // test switches, and a LANG listed in `kept` skips the value check below.
  if (listed(name, caller_variables) || listed(name, kept)) return true;
  if (listed(name, checked_variables) || name.starts_with("LC_")) return plain_value(value);
  if (listed(name, sanitizer_variables)) return sanitized_build || test_switches_obeyed();
  return test_switches_obeyed() && name.starts_with("TESS_");
}

std::optional<std::string> root_name() {
  std::string buffer(16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // A result of 0 with `found` null means there is no account entry for uid 0. The name points
  // into `buffer`, so it is copied before the buffer goes away.
  if (::getpwuid_r(0, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
    return std::nullopt;
  return std::string(found->pw_name);
}

}  // namespace

void start_root_environment(std::initializer_list<std::string_view> kept) {
  if (::geteuid() != 0) return;
  // Folders first, judged while the caller's values are still there.
  std::vector<std::pair<std::string, std::string>> folders;
  for (const std::string_view name : folder_variables) {
    const auto value = get_environment_variable(name);
    // An empty or relative value is not set aside, so the sweep drops it.
    if (!value || value->empty() || value->front() != '/') continue;
    // Only a value that the folder rule hands back unchanged is accepted; if the rule answers with
    // another path, the caller's value is dropped, not replaced.
    if (const auto judged = root_only_folder(*value); judged && *judged == *value)
      folders.emplace_back(std::string(name), *value);
  }
  std::optional<std::string> home;
  if (const auto value = get_environment_variable("HOME"); value && value->starts_with('/')) {
    if (const auto judged = root_only_folder(*value); judged && *judged == *value) home = *value;
  }
  // Names are copied and removed only after the loop, because a change to the environment can move
  // the array being walked and the text the views point to.
  std::vector<std::string> names;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    if (!kept_as_given(text.substr(0, equals), text.substr(equals + 1), kept))
      names.emplace_back(text.substr(0, equals));
  }
  for (const auto& name : names) set_environment_variable(name, std::nullopt);
  for (const auto& [name, value] : folders) set_environment_variable(name, value);
  // The sweep has already removed the caller's HOME unless `kept` names it, so home_folder() looks
  // without it. If it finds nothing either, HOME is not set here.
  if (!home)
    if (const auto own = home_folder()) home = own->string();
  if (home) set_environment_variable("HOME", *home);
  set_environment_variable("PATH", root_path);
  // Without an account entry for uid 0, USER and LOGNAME are not set here.
  if (const auto name = root_name()) {
    set_environment_variable("USER", *name);
    set_environment_variable("LOGNAME", *name);
  }
}

}  // namespace tess
