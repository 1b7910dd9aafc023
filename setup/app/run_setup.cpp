// The working instance's run.
#include "setup/app/run_setup.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/base/atomic_file.hpp"
#include "platform/base/environment.hpp"
#include "platform/base/guid.hpp"
#include "platform/base/private_folder.hpp"
#include "platform/base/process.hpp"
#include "platform/base/test_switches.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/user_folders.hpp"
#include "platform/base/utf.hpp"
#include "platform/registry/registry.hpp"
#include "platform/shell/known_folders.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/message_box.hpp"
#include "quarn/error.hpp"
#include "setup/app/hand_over.hpp"
#include "setup/app/main_dialog.hpp"
#include "setup/app/wizard_dialogs.hpp"
#include "setup/engine/desktop_exec.hpp"
#include "setup/engine/elevated_worker.hpp"
#include "setup/engine/install_engine.hpp"
#include "setup/engine/installation_error.hpp"
#include "setup/engine/message_box.hpp"
#include "setup/engine/package.hpp"
#include "setup/engine/pending_reboot.hpp"
#include "setup/engine/properties.hpp"
#include "setup/engine/setup_ui.hpp"
#include "setup/engine/ui_proxy.hpp"
#include "vorn/ui/text/rich_edit_control.hpp"

namespace setup::app {
namespace {

constexpr int wait_limit_ms = 60000;

// Waits for the process behind a pidfd (only a pidfd: any other descriptor is ignored).
bool wait_for_starter(std::uint32_t fd) {
  if (fd == 0 || fd > 0x7FFFFFFF || !is_pidfd(int(fd))) return true;
  const tess::unique_fd starter(static_cast<int>(fd));
  pollfd p{starter.get(), POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, wait_limit_ms);
  while (r < 0 && errno == EINTR);
  return r != 0;
}

std::filesystem::path autostart_folder() {
  const auto config = tess::known_folder_path(tess::known_folder::config_home);
  return config ? *config / "autostart" : std::filesystem::path();
}

// The product's run-once entry in `folder`; empty when its AppID cannot name a file.
std::filesystem::path run_once_entry(const std::filesystem::path& folder, std::u16string_view app_id) {
  if (folder.empty() || !is_valid_app_id(app_id)) return {};
  return folder / ("qvx-runonce-" + tess::utf16_to_utf8(app_id) + ".desktop");
}

}  // namespace

void write_continue_after_reboot(std::u16string_view app_id) {
  const auto launcher = handed_over_launcher();
  if (!launcher || launcher->empty()) return;
  const auto folder = autostart_folder();
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto entry = run_once_entry(folder, app_id);
  if (entry.empty()) {
    GUID g;
    if (::getentropy(&g, sizeof g) != 0) return;
    entry = folder / ("qvx-runonce-" + format_guid(g) + ".desktop");
  }
  std::string assignment = run_once_variable;
  assignment += '=';
  assignment += entry.string();
  std::string text = "[Desktop Entry]\nType=Application\nName=Continue Setup\nExec=env ";
  text += setup::desktop_exec_argument(assignment);
  for (const std::string& argument : launcher_arguments(*launcher)) {
    text += ' ';
    text += setup::desktop_exec_argument(argument);
  }
  text += "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  tess::write_file_atomically(entry, text);
}

void remove_continue_after_reboot(std::u16string_view app_id) {
  if (const auto entry = run_once_entry(autostart_folder(), app_id); !entry.empty()) ::unlink(entry.c_str());
}

void remove_run_once_entry() {
  const auto named = tess::get_environment_variable(run_once_variable);
  if (!named || named->empty()) return;
  tess::set_environment_variable(run_once_variable, std::nullopt);
  const std::filesystem::path entry(*named);
  const std::string name = entry.filename().string();
  if (entry.parent_path() != autostart_folder() || !name.starts_with("qvx-runonce-") ||
      !name.ends_with(".desktop"))
    return;
  ::unlink(entry.c_str());
}

bool request_session_end(bool reboot) {
  if (auto hook = tess::test_switch("TESS_SESSION_HOOK"); hook && hook->starts_with("record:")) {
    std::ofstream out(hook->substr(7), std::ios::app);
    out << (reboot ? "reboot" : "logoff") << '\n';
    return bool(out);
  }
  tess::spawn_options options;
  if (reboot) {
    options.argv = {"systemctl", "reboot"};
  } else {
    const auto session = tess::get_environment_variable("XDG_SESSION_ID");
    if (!session || session->empty()) return false;
    options.argv = {"loginctl", "terminate-session", *session};
  }
  HANDLE process = tess::spawn_process(options);
  if (!process) return false;
  CloseHandle(process);
  return true;
}

bool detect_pending_reboot(bool suppress) {
  if (!reboot_pending_recorded()) return false;
  if (!suppress &&
      ask_session_question(
          nullptr,
          u"Setup has detected a reboot is pending on your computer. Setup cannot continue until you "
          u"complete a reboot. Do you want to reboot now?",
          u"Setup Error", MB_YESNO | MB_ICONQUESTION) == IDYES)
    request_session_end(true);
  return true;
}

void report_load_failure(const package& pkg, const setup_command_line& cmd, HRESULT hr) {
  // The loading refuses to uninstall what is not installed: its folder (maybe a run's, gone
  // by now) is not at fault.
  if (hr == E_INVALIDARG && cmd.operation == uninstall && !pkg.installed_version() &&
      pkg.version().fits_packed()) {
    show_message_box(
        nullptr,
        tess::utf8_to_utf16(product_text_of(pkg)) + u" is not installed: there is nothing to uninstall.",
        u"Setup Error", MB_OK | MB_ICONERROR);
    return;
  }
  // A configuration that is missing or holds no [Configuration] is named, not its folder.
  const std::filesystem::path config = pkg.folder() / "config.ini";
  std::error_code ec;
  std::u16string text =
      u"Setup cannot read its package in \"" + pkg.folder().u16string() + u"\": " + failure_text(hr);
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) && !std::filesystem::exists(config, ec))
    text = u"Setup cannot read its package: there is no \"config.ini\" in \"" + pkg.folder().u16string() +
           u"\".";
  else if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND))
    text = u"Setup cannot read its package: \"" + config.u16string() +
           u"\" is no package configuration (it has no [Configuration] section).";
  show_message_box(nullptr, text, u"Setup Error", MB_OK | MB_ICONERROR);
}

void print_failure(int code, HRESULT hr) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08x", unsigned(hr));
  std::fprintf(stderr, "Setup: Setup has failed with exit code %d: %s (%s).\n", code,
               tess::utf16_to_utf8(system_message(hr)).c_str(), number);
}

namespace {

constexpr const char* operation_names[] = {
    "", "install", "upgrade", "change the features", "uninstall", "remove the previous version first"};

// Why a requested --type does not fit this package and what is installed.
std::string type_mismatch(const package& pkg, std::int32_t type) {
  std::string text = "--type " + std::to_string(type);
  if (type < install || type > remove_previous)
    return text +
           " is not an operation of Setup (1 install, 2 upgrade, 3 change the features, 4 uninstall, 5 "
           "remove "
           "the previous version first).";
  const std::string product = product_text_of(pkg);
  text += std::string(" (") + operation_names[type] + ") does not fit this computer: ";
  const auto& installed = pkg.installed_version();
  text += installed ? product + " " + tess::utf16_to_utf8(installed->display_text()) + " is installed"
                    : product + " is not installed";
  return text + ", and this package holds version " + tess::utf16_to_utf8(pkg.version().display_text()) + ".";
}

// The installation folder given on the command line must be absolute (or made of other
// properties): the operation would refuse a relative one without naming it.
std::optional<std::string> folder_property_fault(const setup_command_line& cmd) {
  for (const auto& [name, value] : cmd.props) {
    if (property_name(name) != u"installdir" || value.empty() || value.starts_with(u"/") ||
        value.starts_with(u"$("))
      continue;
    return "the property " + tess::utf16_to_utf8(name) + " must name an absolute folder, not \"" +
           tess::utf16_to_utf8(value) + "\"";
  }
  return std::nullopt;
}

// An unattended run that the loading's decision ends: says why, gives its code.
int end_at_decision(const decision_end& end) {
  std::fprintf(stderr, "Setup: %s\n", end.text.c_str());
  return end.code;
}

// Ends the run on a command line that no run may take.
int refuse(const std::string& fault) {
  show_message_box(nullptr, u"Invalid command line: " + tess::utf8_to_utf16(fault) + u".", u"Setup Error",
                   MB_OK | MB_ICONERROR);
  return exit_failed;
}

// The value of --server must name the connection of the Setup that started a worker.
std::optional<int> refuse_server_value(const setup_command_line& cmd) {
  if (cmd.server.empty() || parse_guid(std::u16string_view(cmd.server))) return std::nullopt;
  return refuse("the value of \"--server\" must name Setup's connection (a GUID in braces), not \"" +
                tess::utf16_to_utf8(cmd.server) + "\"");
}

// Root reads a package only from a folder that no one else may change, as it takes its machine
// root: another user's files would be installed, or name root's files to remove. The worker
// reads its own copy of the package its user chose.
std::optional<int> refuse_users_package(const setup_command_line& cmd, const std::filesystem::path& folder) {
  if (::geteuid() != 0 || !cmd.server.empty()) return std::nullopt;
  std::filesystem::path named = folder.root_path();  // "." parts and separators dropped
  for (const auto& part : folder.relative_path())
    if (!part.empty() && part != ".") named /= part;
  if (tess::root_only_folder(named)) return std::nullopt;
  show_message_box(
      nullptr,
      u"Setup runs as root and reads a package only from a folder that no one else may change: \"" +
          folder.u16string() + u"\" is not one. Copy the package to such a folder and run Setup from there.",
      u"Setup Error", MB_OK | MB_ICONERROR);
  return exit_failed;
}

// The loading of a run nobody watches, waited for: its exit code when it ends the run.
std::optional<int> load_unattended(package& pkg, setup_command_line& cmd,
                                   const std::filesystem::path& folder) {
  auto loading = pkg.load(folder, false);
  quarn::details::wait_for_future(loading);
  try {
    loading.get();
  } catch (const installation_error&) {
    throw;
  } catch (const quarn::details::hresult_error& e) {
    // A running check has said why it stopped the run.
    if (e.hresult() != E_ABORT) report_load_failure(pkg, cmd, e.hresult());
    return pkg.uninstalled_while_loading() ? exit_ok : exit_failed;
  }
  // A running check the user cancelled stops the run, as it stops the wizard.
  if (pkg.config_loaded.wait() < 0 || pkg.checks_done.wait() < 0) return exit_failed;
  if (cmd.operation == os_unsupported || cmd.operation == arm64_required ||
      cmd.operation == incompatible_installed)
    return end_at_decision(*unattended_decision_end(pkg, cmd));
  if (const auto end = apply_requested_type(pkg, cmd)) return end_at_decision(*end);
  // A newer version is installed: refused before anything is removed. The same version
  // without a server: nothing to do.
  if (cmd.operation == newer_installed || (cmd.operation == change_features && cmd.server.empty()))
    return end_at_decision(*unattended_decision_end(pkg, cmd));
  return std::nullopt;
}

// The elevated worker's operation, reported to the Setup that started it.
int run_as_worker(package& pkg, setup_command_line& cmd) {
  // The worker never opens a window: the user's instance shows everything.
  std::optional<ui_proxy> ui;
  int connection = -1;
  try {
    pipe_handle pipe = connect_to_invoking_user(cmd.server);
    connection = pipe.fd();
    ui.emplace(std::move(pipe));
  } catch (const quarn::details::hresult_error& e) {
    std::fprintf(stderr, "Setup: cannot reach the Setup that started this run through \"--server %s\": %s\n",
                 tess::utf16_to_utf8(cmd.server).c_str(),
                 tess::utf16_to_utf8(failure_text(e.hresult())).c_str());
    return exit_failed;
  }
  const connection_closing_signals signals(connection);
  cmd.no_owner_window = ui->owner_window() == nullptr;
  auto running = pkg.run(*ui, true);
  quarn::details::wait_for_future(running);
  running.get();
  return exit_ok;
}

// The silent operation in this process.
int run_without_ui(package& pkg, setup_command_line& cmd) {
  if (cmd.machine && !IsUserAnAdmin()) {
    // Nobody could give a silent run the rights it needs.
    std::fputs("Setup: a silent per-machine run needs root: run it as root, or with --yes.\n", stderr);
    return exit_failed;
  }
  null_ui ui;
  cmd.no_owner_window = ui.owner_window() == nullptr;
  auto running = pkg.run(ui, false);
  quarn::details::wait_for_future(running);
  try {
    running.get();
  } catch (const installation_error&) {
    throw;  // its code is the run's
  } catch (const quarn::details::hresult_error& e) {
    if (e.hresult() == 1) return exit_reboot_required;
    print_failure(exit_failed, e.hresult());
    return exit_failed;
  }
  return exit_ok;
}

// The package the run works on, with the runners of its operation.
void prepare_runners(package& pkg, const setup_command_line& cmd) {
  engine_options engine;
  engine.reboot_pending = detect_pending_reboot;
  // An elevated worker leaves the continuation to the user's instance it reports to.
  if (cmd.server.empty()) {
    engine.continue_after_reboot = [&pkg] { write_continue_after_reboot(pkg.get_property(u"AppID", false)); };
    engine.run_succeeded = [&pkg] { remove_continue_after_reboot(pkg.get_property(u"AppID", false)); };
  }
  pkg.set_runners(in_process_runner(std::move(engine)), [](package& p, setup_ui& ui) {
    elevation_options options;
    options.continue_after_reboot = [&p] { write_continue_after_reboot(p.get_property(u"AppID", false)); };
    options.run_succeeded = [&p] { remove_continue_after_reboot(p.get_property(u"AppID", false)); };
    return start_elevated_worker(p, ui, std::move(options));
  });
}

// The package's operation: the wizard, or without a window (-silent, and every worker).
int run_operation(setup_command_line& cmd, std::filesystem::path folder) {
  // The worker reads only its own copy of the package: the user's folder may change after the
  // consent.
  std::unique_ptr<private_package_copy> worker_copy;
  if (!cmd.server.empty()) {
    ::setenv("TESS_DISPLAY", "headless", 1);  // message boxes go to standard error
    std::error_code ec;
    worker_copy =
        std::make_unique<private_package_copy>(folder, std::filesystem::read_symlink("/proc/self/exe", ec));
    folder = worker_copy->folder();
  }
  package pkg(cmd);
  prepare_runners(pkg, cmd);
  if (!cmd.silent && cmd.server.empty()) {
    if (!cmd.yes && !has_display()) {
      // Nobody could answer the wizard's pages.
      std::fputs("Setup: there is no display to show Setup on: run it with --yes or -silent.\n", stderr);
      return exit_cancelled;
    }
    // A display named that cannot be opened (a stale DISPLAY): the wizard would run unseen.
    if (const auto failure = has_display() ? tess::winsys::open_display() : std::nullopt) {
      if (!cmd.yes) {
        std::fprintf(stderr, "Setup: %s: run it with --yes or -silent.\n", failure->c_str());
        return exit_cancelled;
      }
      // The unattended pages go on without windows; nothing is started at the end.
      std::fprintf(stderr, "Setup: %s: Setup runs without windows.\n", failure->c_str());
      tess::set_environment_variable("TESS_DISPLAY", "headless");
    }
    vorn::ui::register_rich_edit_class();
    return run_wizard(cmd, pkg, pkg.load(folder, true));
  }
  if (const auto code = load_unattended(pkg, cmd, folder)) return *code;
  return cmd.server.empty() ? run_without_ui(pkg, cmd) : run_as_worker(pkg, cmd);
}

}  // namespace

std::optional<decision_end> apply_requested_type(const package& pkg, setup_command_line& cmd) {
  if (cmd.type == 0) return std::nullopt;
  // The requested type must fit what is installed: a type that does not would, for instance,
  // uninstall a configured folder that holds no installed copy.
  if (!pkg.type_agrees(cmd.type)) return decision_end{exit_failed, type_mismatch(pkg, cmd.type)};
  cmd.operation = cmd.type;
  return std::nullopt;
}

std::optional<int> refuse_command_line(const parse_result& parsed) {
  if (parsed.syntax_error) {
    if (!parsed.unattended) {
      show_message_box(nullptr, u"Invalid command line syntax ignored.", u"Setup", MB_ICONERROR);
      return std::nullopt;
    }
    std::fprintf(stderr, "Setup: invalid command line: %s.\n", parsed.fault.c_str());
    return exit_failed;
  }
  // A word the run would not use ends a run nobody watches: it may be an option mistyped.
  if (!parsed.ignored.empty() && parsed.unattended) {
    std::fprintf(stderr, "Setup: invalid command line: %s.\n", parsed.ignored.c_str());
    return exit_failed;
  }
  if (!parsed.conflict.empty()) return refuse(parsed.conflict);
  if (const auto fault = folder_property_fault(parsed.record)) return refuse(*fault);
  return std::nullopt;
}

int run_setup(const std::filesystem::path& package_folder, const std::vector<std::string>& arguments) {
  auto parsed = parse_setup_arguments(arguments);
  // Nobody answers a silent or unattended run: its questions take their safe answer.
  set_unattended(parsed.unattended);
  if (const auto code = refuse_command_line(parsed)) return *code;
  setup_command_line& cmd = parsed.record;
  if (!wait_for_starter(cmd.wait_process)) return exit_wait_timeout;
  if (detect_pending_reboot(false)) return exit_reboot_pending;
  if (const auto code = refuse_server_value(cmd)) return *code;
  try {
    const std::filesystem::path folder =
        cmd.source.empty() ? package_folder : std::filesystem::path(tess::utf16_to_utf8(cmd.source));
    if (const auto code = refuse_users_package(cmd, folder)) return *code;
    return run_operation(cmd, folder);
  } catch (const installation_error& e) {
    return e.code();
  } catch (const quarn::details::hresult_error& e) {
    return e.hresult() == 1 ? exit_reboot_required : exit_failed;
  } catch (const std::exception&) {
    return exit_failed;
  }
}

}  // namespace setup::app
