// The entry of the shell program: the service registry in the entry's frame, the settings store
// started in the background, fonts, COM, the main window object, the wait for the store, dark
// mode, the main window and its loop, and afterwards the restart and the release of everything
// in reverse order.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/types.hpp"
#include "vintrop/shell/dark_mode_startup.hpp"
#include "vintrop/shell/main_window.hpp"

namespace vintrop::shell {

// The dark-mode entry points were found / the application draws itself dark.
extern bool dark_mode_supported;
extern bool dark_mode_active;
// The activator part of the main window, for code that holds nothing else.
extern vorn::IActivator* process_site;

// The set-up of the crash hand-off (the fatal-signal handler that starts the crash reporter),
// the first thing the entry does when its options ask for it.
void prepare_crash_handoff() noexcept;

// Exactly one argument after the program, and it is "/reset" or "-reset".
bool is_reset_command_line(const std::vector<std::u16string>& arguments) noexcept;
// The arguments a restart starts with: the same ones, except that a sole reset argument is
// dropped (the restarted program keeps the settings the user has made since).
std::vector<std::u16string> restart_arguments(const std::vector<std::u16string>& arguments);

struct entry_options {
  // The program's arguments, the program itself first.
  std::vector<std::u16string> arguments;
  std::filesystem::path program_folder;
  HINSTANCE instance = nullptr;
  // Installs the crash hand-off first thing (the program does; tests keep their own handlers).
  bool crash_handoff = false;
  // The process's store when null.
  vorn::settings::settings_store* store = nullptr;
  // Called once the main window exists, before the loop runs.
  std::function<void(main_window&)> window_created;
  // Starts the restarted program (an argument vector, no shell).
  std::function<void(const std::vector<std::u16string>&)> spawn;
};

// Runs the program; the exit code. A failed step, or a start-up that a component aborted,
// writes one line naming the cause to `errors` and gives 1; a component's request to quit
// gives 0.
int run_entry(const entry_options& options, std::ostream& errors);

}  // namespace vintrop::shell
