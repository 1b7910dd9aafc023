// The environment a program of root starts with. A caller's environment (`sudo -E`, `su` without
// `-`) names the caller's folders, programs, modules, certificates, fonts, session and
// configuration, which root would then load, run, trust or write: root starts as sudo's reset
// of the environment starts a program, whatever it was given.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

// For root (effective uid 0); the first call in main, before any library reads the environment.
// Keeps the display and its authority file (DISPLAY, XAUTHORITY, and TESS_DISPLAY's choice of
// the window system), the locale (LANG, LANGUAGE,
// LC_*) and the terminal (TERM), a locale or terminal only without '/' or '%'; keeps the folders
// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR, TMP,
// TMPDIR and TESSALINE_MACHINE_ROOT only as root's folder rule (root_only_folder) takes them,
// HOME else root's own home and the others else unset; sets PATH to the system's folders and
// USER and LOGNAME to root's name; keeps the variables of `kept` as they are, and in a build for
// the tests the test switches and the sanitizers' options. Every other variable goes. Another
// user's environment is left as it is.
void start_root_environment(std::initializer_list<std::string_view> kept = {});

// The PATH a program of root runs with.
inline constexpr const char* root_path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

}  // namespace tess

TESS_API_END
