// zentrad: the shell program.
#include <iostream>

#include "platform/base/command_line.hpp"
#include "platform/base/environment.hpp"
#include "platform/base/module.hpp"
#include "platform/base/root_environment.hpp"
#include "platform/base/test_switches.hpp"
#include "platform/window/session.hpp"
#include "platform/window/x11/display.hpp"
#include "vintrop/shell/entry.hpp"
#include "vorn/core/net/http_options.hpp"
#include "vorn/core/settings/settings_init.hpp"

namespace {

// A window program: without an X display (and without TESS_DISPLAY, whose value the display's
// choice checks) it would run on with nothing to show and nothing to close.
bool has_display() {
  const auto forced = tess::get_environment_variable("TESS_DISPLAY");
  const auto display = tess::get_environment_variable("DISPLAY");
  return forced.has_value() || (display && !display->empty());
}

}  // namespace

int main(int argc, char** argv) {
  // Root starts with root's environment, before a library reads the caller's. The build for the
  // tests runs with the environment its test gives it (stand-in programs on PATH, umockdev's
  // preload, a test service's certificate).
  if (!tess::test_switches_obeyed()) tess::start_root_environment();
  // SIGTERM and SIGHUP close the program as a logout does, keeping its settings; from the start,
  // so that none is lost while the program starts.
  tess::winsys::end_session_on_termination_signals();
  tess::set_command_line(argc, argv);
  if (!has_display()) {
    std::cerr << "zentrad: no display: set DISPLAY to an X display to run it on\n";
    return 1;
  }
  vintrop::shell::entry_options options;
  options.arguments = tess::command_line_arguments();
  options.program_folder = vorn::settings::program_folder();
  options.instance = GetModuleHandleW(nullptr);
  options.crash_handoff = true;
  // SSL_CERT_FILE names the trusted certificates in place of the system's, as for OpenSSL's tools.
  if (auto ca = tess::get_environment_variable("SSL_CERT_FILE"); ca && !ca->empty()) {
    auto http = vorn::net::get_http_options();
    http.ca_file = *ca;
    vorn::net::set_http_options(http);
  }
  // A desktop session manager's save request saves the settings; its end closes the program.
  tess::winsys::join_session_manager();
  const int exit_code = vintrop::shell::run_entry(options, std::cerr);
  // Closed because its display went away (named when that happened): a failure, as for any X client.
  return tess::x11::lost_display() ? 1 : exit_code;
}
