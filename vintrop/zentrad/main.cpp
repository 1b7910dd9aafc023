// zentrad: the shell program.
#include <iostream>

#include "platform/base/command_line.hpp"
#include "platform/base/module.hpp"
#include "platform/window/session.hpp"
#include "vintrop/shell/entry.hpp"
#include "vorn/core/settings/settings_init.hpp"

int main(int argc, char** argv) {
  tess::set_command_line(argc, argv);
  vintrop::shell::entry_options options;
  options.arguments = tess::command_line_arguments();
  options.program_folder = vorn::settings::program_folder();
  options.instance = GetModuleHandleW(nullptr);
  options.crash_handoff = true;
  // SIGTERM and SIGHUP close the program as a logout does, keeping its settings.
  tess::winsys::end_session_on_termination_signals();
  // A desktop session manager's save request saves the settings; its end closes the program.
  tess::winsys::join_session_manager();
  return vintrop::shell::run_entry(options, std::cerr);
}
