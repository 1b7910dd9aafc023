// The working instance's run: command line, wait for the starter, pending reboot, package
// loading, and the silent operation mapped to the exit code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.hpp"
#include "setup/engine/command_line.hpp"

namespace setup {
class package;
}

namespace setup::app {

// Exit codes of a working instance.
enum exit_code : int {
  exit_ok = 0,
  exit_reboot_required = 3,
  exit_failed = 4,
  exit_os_unsupported = 5,
  exit_reboot_pending = 6,
  exit_copy_failed = 7,
  exit_cancelled = 9,  // ended before any operation
  exit_arm64_required = 11,
  exit_incompatible = 12,
  exit_wait_timeout = 255,  // -1
};

// The working instance's run over the arguments it was given (the program first).
int run_setup(const std::filesystem::path& package_folder, const std::vector<std::string>& arguments);

// A command line the run must not take: an unattended run ends at once on a syntax error or a
// word it would not use, with one line on standard error that names the argument (its exit
// code); an interactive run shows "Invalid command line syntax ignored." for a syntax error
// and goes on (nothing). Conflicting options and a relative installation folder end every run,
// naming them.
std::optional<int> refuse_command_line(const parse_result& parsed);

// Why a run ends, for the person or on standard error (an unattended run's message boxes print):
// the loading of the package failed with `hr` (an uninstall of what is not installed says so,
// any other failure names the package folder).
void report_load_failure(const package& pkg, const setup_command_line& cmd, HRESULT hr);
// "Setup: Setup has failed with exit code N: <the system's text> (0x…)." on standard error.
void print_failure(int code, HRESULT hr);
// The product as a line of standard error names it: ProductName, else LongName.
std::string product_text_of(const package& pkg);
// An unattended run that the loading's decision ends before any operation (a newer or the same
// version installed, an unmet requirement, an incompatible product): its exit code, the same
// for -silent and --yes, and the one line that says why.
struct decision_end {
  int code = exit_failed;
  std::string text;
};
std::optional<decision_end> unattended_decision_end(const package& pkg, const setup_command_line& cmd);
// A requested --type replaces the loaded operation when it fits what is installed; the end of
// the run (4 and why) when it does not.
std::optional<decision_end> apply_requested_type(const package& pkg, setup_command_line& cmd);

// Whether a reboot is pending: "PendingReboot" (not 0) beside "PendingRebootBootId" equal to
// this boot's id, under HKEY_CURRENT_USER "Software\QVX Software\Ondrila2" or
// HKEY_LOCAL_MACHINE "Software\QVX Software\Ondrila". Unless `suppress`, offers to reboot.
bool detect_pending_reboot(bool suppress);

// Reboot (or log off) through systemctl/loginctl; the test switch TESS_SESSION_HOOK=record:FILE
// appends "reboot" or "logoff" to FILE instead.
bool request_session_end(bool reboot);

// Registers the program the user started first (QVX-ONDRILA3-LAUNCHER), with its arguments, to
// run once at the next log-on: "$XDG_CONFIG_HOME/autostart/qvx-runonce-APPID.desktop" for the
// product `app_id` (a random {GUID} in place of an AppID that cannot name a file), which that run
// removes (QVX-ONDRILA3-RUNONCE names it). Nothing without a launcher value.
void write_continue_after_reboot(std::u16string_view app_id);

// Removes the product's run-once entry: a run of it that succeeded leaves nothing to continue.
void remove_continue_after_reboot(std::u16string_view app_id);

// Names the run-once entry a continuation after log-on was started from.
inline constexpr const char* run_once_variable = "QVX-ONDRILA3-RUNONCE";

// Removes the run-once entry named by run_once_variable when it is one of ours.
void remove_run_once_entry();

}  // namespace setup::app
