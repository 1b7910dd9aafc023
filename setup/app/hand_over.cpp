// The first instance and its private copy.
#include "setup/app/hand_over.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/atomic_file.hpp"
#include "platform/base/command_line.hpp"
#include "platform/base/environment.hpp"
#include "platform/base/guid.hpp"
#include "platform/base/handle.hpp"
#include "platform/base/private_folder.hpp"
#include "platform/base/process.hpp"
#include "platform/base/root_environment.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/user_folders.hpp"
#include "platform/base/utf.hpp"
#include "platform/shell/known_folders.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/message_box.hpp"
#include "platform/window/session.hpp"
#include "quarn/error.hpp"
#include "setup/app/run_setup.hpp"
#include "setup/engine/command_line.hpp"
#include "setup/engine/elevated_worker.hpp"
#include "setup/engine/file_io.hpp"
#include "setup/engine/message_box.hpp"
#include "setup/engine/payload.hpp"
#include "setup/engine/program_folder.hpp"
#include "setup/engine/registry_script.hpp"
#include "setup/engine/run_folder.hpp"

namespace setup::app {
namespace {

std::filesystem::path own_program() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

// What a first instance hands to its copy.
constexpr const char* hand_over_variables[] = {is_copy_variable,       need_remove_variable,
                                               archive_dir_variable,   launcher_variable,
                                               launcher_file_variable, kept_archive_variable};
// Root's hand-over: a file in the run folder, "NAME=VALUE" entries each ended by a NUL.
constexpr const char* hand_over_file = "hand-over";
constexpr off_t max_hand_over_size = 1 << 20;

// Root's first instance writes the hand-over values it set into the run folder, where only root
// writes: its copy takes them from there.
std::error_code write_root_hand_over(const std::filesystem::path& folder) {
  std::string text;
  for (const char* name : hand_over_variables)
    if (const auto value = tess::get_environment_variable(name)) {
      text += name;
      text += '=';
      text += *value;
      text += '\0';
    }
  return tess::write_file_atomically(folder / hand_over_file, text);
}

// Root takes no hand-over value from its environment: a caller's environment may name a user's
// package or launcher. A copy of root's takes them from the file its own first instance wrote
// beside it, in a run folder only root may change.
void adopt_root_hand_over() {
  for (const char* name : hand_over_variables) tess::set_environment_variable(name, std::nullopt);
  const auto self = own_program();
  if (self.extension() != ".qvxsetup") return;
  const auto folder = tess::root_only_folder(self.parent_path());
  if (!folder || *folder != self.parent_path()) return;
  const tess::unique_fd fd(
      ::open((*folder / hand_over_file).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
      st.st_size > max_hand_over_size)
    return;
  std::string text(std::size_t(st.st_size), '\0');
  if (::pread(fd.get(), text.data(), text.size(), 0) != ssize_t(text.size())) return;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\0', at), text.size());
    const std::string_view entry(text.data() + at, end - at);
    at = end + 1;
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, equals);
    for (const char* known : hand_over_variables)
      if (name == known) tess::set_environment_variable(name, entry.substr(equals + 1));
  }
}

// Copies the first `size` bytes (all when fewer); 0, or the errno of the failure.
int copy_file_exclusive(const std::filesystem::path& from, const std::filesystem::path& to,
                        std::uint64_t size) {
  const tess::unique_fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return errno;
  // The run's folder (0700) keeps others out; the copy itself has the program's usual mode, which
  // the setup a per-machine run installs from it keeps, so that every user may start it.
  tess::unique_fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!out || ::fchmod(out.get(), 0755) != 0) return errno;
  char buffer[1 << 16];
  for (std::uint64_t left = size; left > 0;) {
    const ssize_t n = ::read(in.get(), buffer, std::size_t(std::min<std::uint64_t>(sizeof buffer, left)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    left -= std::uint64_t(n);
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer + done, std::size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w < 0 ? errno : ENOSPC;
      done += w;
    }
  }
  return out.close() ? 0 : errno;
}

// A byte as a code unit of the same value and back: the quoting rules look only at ASCII, so
// any bytes go through them unchanged.
std::u16string as_units(std::string_view bytes) {
  std::u16string units;
  for (const char c : bytes) units.push_back(char16_t(static_cast<unsigned char>(c)));
  return units;
}

std::string as_bytes(std::u16string_view units) {
  std::string bytes;
  for (const char16_t c : units) bytes.push_back(char(c));
  return bytes;
}

// Whether the first instance waits for its copy and ends with its code: a silent or unattended
// (--yes) run, or one without a display that opens, which nobody watches.
bool waits_for_copy(const parse_result& parsed) {
  return parsed.unattended || !has_display() || tess::winsys::open_display().has_value();
}

// The private temporary folder cannot be used (another user's, a link, open to others, or
// not writable): says which and why.
void report_unusable_temp_folder(HRESULT hr) {
  const auto folder = tess::private_temp_folder_path();
  std::u16string text = u"Setup cannot keep its files in the folder \"" + folder.u16string() + u"\": ";
  text += hr == hresult_from_errno(EPERM)
              ? u"it must be a folder of this user that no one else may enter, not a link. Remove it and "
                u"run Setup again."
              : failure_text(hr);
  show_message_box(nullptr, text, u"Setup Error", MB_OK | MB_ICONERROR);
}

// The run could not be handed over: says `text`, and leaves no run folder behind (the private
// temporary folder neither, when no other run uses it).
int report_failed_hand_over(run_folder& owned, const std::u16string& text) {
  const auto parent = owned.path().parent_path();
  owned.remove();
  ::rmdir(parent.c_str());
  show_message_box(nullptr, text, u"Setup Error", MB_OK | MB_ICONERROR);
  return exit_copy_failed;
}

// No private temporary folder may start programs: names them all, and what the user can do.
void report_no_folder_runs_programs() {
  std::u16string folders;
  for (const auto& folder : tess::private_temp_folder_candidates())
    folders += (folders.empty() ? u"\"" : u", \"") + folder.u16string() + u"\"";
  show_message_box(nullptr,
                   u"Setup cannot start its copy: every folder it may start it from is on a file system "
                   u"mounted \"noexec\", which starts no programs: " +
                       folders +
                       u". Set TMPDIR to a folder of yours where programs can run, or have one of these "
                       u"mounted without \"noexec\", and run Setup again.",
                   u"Setup Error", MB_OK | MB_ICONERROR);
}

// The run folder could not be filled: says what failed and where.
int report_failed_copy(run_folder& owned, std::u16string_view what, HRESULT hr) {
  return report_failed_hand_over(owned, u"Setup cannot " + std::u16string(what) + u" \"" +
                                            owned.path().parent_path().u16string() + u"\": " +
                                            failure_text(hr));
}

// The program carries a package it cannot read: says so, and leaves no folder behind.
int report_damaged_program(run_folder& owned, const std::filesystem::path& self) {
  report_failed_hand_over(owned,
                          u"The setup file \"" + self.u16string() +
                              u"\" is damaged: it may have been downloaded only in part. Download it again.");
  return exit_failed;
}

// The first instance: copy, hand over, and (silent) wait for the copy's result.
int relaunch_from_temp_copy(const std::vector<std::string>& arguments) {
  const parse_result parsed = parse_setup_arguments(arguments);
  set_unattended(parsed.unattended);
  // An unattended run with a wrong argument ends here, before anything is made; an interactive
  // one leaves the message to its copy.
  if (parsed.unattended)
    if (const auto code = refuse_command_line(parsed)) return *code;
  // The copy takes the folder over with the descriptor of its lock.
  run_folder owned;
  try {
    owned = run_folder::make(run_folder::use::programs);
  } catch (const quarn::details::hresult_error& e) {
    if (e.hresult() == hresult_from_errno(ENOEXEC)) {
      report_no_folder_runs_programs();
      return exit_copy_failed;
    }
    // A folder of this user's that had no room for the run folder goes again when it is empty.
    if (e.hresult() != hresult_from_errno(EPERM)) ::rmdir(tess::private_temp_folder_path().c_str());
    report_unusable_temp_folder(e.hresult());
    return exit_copy_failed;
  }
  const auto folder = owned.path();
  const auto self = own_program();
  // The running image, read through the process: its file may have been replaced or removed
  // since it started (a new download, a rebuild).
  const std::filesystem::path image = "/proc/self/exe";
  GUID g;
  if (::getentropy(&g, sizeof g) != 0) return exit_copy_failed;
  const auto copy = folder / (format_guid(g) + ".qvxsetup");
  if (self.empty()) return exit_copy_failed;
  std::vector<std::string> launcher = arguments;
  launcher.front() = self.string();
  const std::string launcher_value = launcher_text(launcher);
  // The system passes no environment string of 32 pages or more (MAX_ARG_STRLEN): a longer value
  // goes to the copy in a file of the run folder.
  const bool launcher_in_file = std::strlen(launcher_variable) + 1 + launcher_value.size() >= 32 * 4096;
  const auto launcher_file = folder / "launcher";
  if (launcher_in_file) {
    if (const auto ec = tess::write_file_atomically(launcher_file, launcher_value))
      return report_failed_copy(owned, u"copy itself to the folder", hresult_from_errno(ec.value()));
  }
  // A program that carries its own package uses it; a package folder is used when --source
  // names one or the program carries none.
  const bool own_package = !variable_present(archive_dir_variable) && parsed.record.source.empty();
  const auto region = find_appended_package(image);
  std::error_code ec;
  const auto image_size = own_package && !region ? program_image_size(image) : std::nullopt;
  if (image_size && std::filesystem::file_size(image, ec) > *image_size)
    return report_damaged_program(owned, self);
  // The copy is the program alone: its package is unpacked beside it, and kept once.
  if (const int error = copy_file_exclusive(image, copy, region ? region->begin : UINT64_MAX); error != 0)
    return report_failed_copy(owned, u"copy itself to the folder", hresult_from_errno(error));

  std::filesystem::path package = archive_dir();
  // The package's own archive, when it stays in the program: the copy reads it through this.
  tess::unique_fd kept_program;
  tess::set_environment_variable(kept_archive_variable, std::nullopt);
  if (region && own_package) {
    if (waits_for_copy(parsed)) std::fputs("Setup: unpacking the package...\n", stderr);
    const auto unpacked = folder / "package";
    if (::mkdir(unpacked.c_str(), 0700) != 0)
      return report_failed_copy(owned, u"unpack its package in the folder", hresult_from_errno(errno));
    std::optional<stored_entry> kept;
    if (const HRESULT hr = unpack_appended_package(image, *region, unpacked, kept).hr; hr < 0) {
      if (hr == HRESULT_FROM_WIN32(13)) return report_damaged_program(owned, self);  // ERROR_INVALID_DATA
      return report_failed_copy(owned, u"unpack its package in the folder", hr);
    }
    if (kept) {
      kept_program.reset(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
      if (!kept_program)
        return report_failed_copy(owned, u"unpack its package in the folder", hresult_from_errno(errno));
      tess::set_environment_variable(kept_archive_variable, kept_archive_text(kept_program.get(), *kept));
    }
    package = unpacked;
  }
  tess::set_environment_variable(archive_dir_variable, package.string());
  tess::set_environment_variable(
      launcher_variable, launcher_in_file ? std::nullopt : std::optional<std::string>(launcher_value));
  tess::set_environment_variable(
      launcher_file_variable,
      launcher_in_file ? std::optional<std::string>(launcher_file.string()) : std::nullopt);
  tess::set_environment_variable(need_remove_variable, "YES");
  tess::set_environment_variable(is_copy_variable, "YES");
  if (::geteuid() == 0)
    if (const auto ec = write_root_hand_over(folder))
      return report_failed_copy(owned, u"copy itself to the folder", hresult_from_errno(ec.value()));

  tess::spawn_options options;
  options.argv = arguments;
  options.working_directory.assign(1, '/');  // not = "/": g++ 12 -O2 misreports -Wrestrict there
  // The update check's pidfd goes on under its number, so the copy can wait for it.
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] != "--wait-process") continue;
    char* end = nullptr;
    const long fd = std::strtol(arguments[i + 1].c_str(), &end, 10);
    if (end && *end == 0 && fd > 2 && fd < 65536 && is_pidfd(int(fd)))
      options.inherited_fds.emplace_back(int(fd), int(fd));
  }
  options.inherited_fds.emplace_back(owned.lock_descriptor(), owned.lock_descriptor());
  if (kept_program) options.inherited_fds.emplace_back(kept_program.get(), kept_program.get());
  HANDLE child = tess::spawn_program(copy.string(), options);
  if (!child) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    // Refused by the folder's mount: named, with what the user can do.
    if (const auto fault = program_folder_fault(folder.parent_path()); !fault.empty())
      return report_failed_hand_over(owned, u"Setup cannot start its copy in the folder \"" +
                                                folder.parent_path().u16string() + u"\": " + fault +
                                                u". Have it mounted without \"noexec\" and run Setup again.");
    return report_failed_copy(owned, u"start its copy in the folder", hr);
  }
  owned.release();
  int code = exit_ok;
  if (waits_for_copy(parsed)) {
    WaitForSingleObject(child, INFINITE);
    DWORD exit = 0;
    GetExitCodeProcess(child, &exit);
    code = int(exit & 0xFF);
  }
  CloseHandle(child);
  return code;
}

// The copy removes itself and its run folder when it ends, and the private temporary folder
// above when no other run uses it.
void remove_own_copy() {
  const auto self = own_program();
  if (self.empty() || self.extension() != ".qvxsetup") return;
  std::error_code ec;
  std::filesystem::remove_all(self.parent_path(), ec);
  ::rmdir(self.parent_path().parent_path().c_str());
}

}  // namespace

std::string launcher_text(const std::vector<std::string>& arguments) {
  std::vector<std::u16string> units;
  for (const std::string& argument : arguments) units.push_back(as_units(argument));
  return as_bytes(tess::build_command_line(units));
}

std::vector<std::string> launcher_arguments(std::string_view text) {
  std::vector<std::string> arguments;
  for (const std::u16string& units : tess::split_command_line(as_units(text)))
    arguments.push_back(as_bytes(units));
  return arguments;
}

std::optional<std::string> handed_over_launcher() {
  if (auto value = tess::get_environment_variable(launcher_variable); value && !value->empty()) return value;
  const auto file = tess::get_environment_variable(launcher_file_variable);
  if (!file || file->empty()) return std::nullopt;
  try {
    const auto bytes = read_whole_file(*file, std::size_t(1) << 26);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } catch (const quarn::details::hresult_error&) {
    return std::nullopt;
  }
}

std::vector<std::string> with_absolute_source(std::vector<std::string> arguments,
                                              const std::filesystem::path& start_folder) {
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] != "--source") continue;
    std::string& folder = arguments[++i];
    // An option in its place is left for the command line's check to name.
    if (!folder.empty() && folder.front() != '/' && folder.front() != '-' && !start_folder.empty())
      folder = (start_folder / folder).string();
  }
  return arguments;
}

bool variable_present(const char* name) {
  const auto v = tess::get_environment_variable(name);
  return v && !v->empty();
}

std::filesystem::path archive_dir() {
  if (auto v = tess::get_environment_variable(archive_dir_variable); v && !v->empty()) return *v;
  return own_program().parent_path();
}

bool is_pidfd(int fd) {
  std::error_code ec;
  const auto target =
      std::filesystem::read_symlink(std::filesystem::path("/proc/self/fd") / std::to_string(fd), ec);
  return !ec && target == "anon_inode:[pidfd]";
}

bool asks_for_worker(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
    if (arguments[i] == "--server" && parse_guid(std::string_view(arguments[i + 1]))) return true;
  return false;
}

namespace {

// Whether the script names keys of the machine's registry (HKCR is the user's here).
bool names_machine_keys(const std::vector<rgs_entry>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const rgs_entry& top) {
    return top.name == u"HKLM" || top.name == u"HKEY_LOCAL_MACHINE";
  });
}

// Runs the script on this user's registry: 0, or 4 after saying why it failed. A user's script
// that names the machine's keys, which only root may change, is refused before anything runs.
int run_registry_script_option(const std::string& script, bool do_register) {
  std::u16string text;
  rgs_parse_result parsed;
  HRESULT hr = read_registry_script(script, text);
  if (SUCCEEDED(hr)) {
    parsed = parse_registry_script(text);
    hr = parsed.hr;
  }
  if (SUCCEEDED(hr) && !IsUserAnAdmin() && names_machine_keys(parsed.entries)) {
    std::fprintf(stderr,
                 "Setup: the registry script \"%s\" changes keys of HKLM, which only root may change: run it "
                 "as root.\n",
                 script.c_str());
    return 4;
  }
  if (SUCCEEDED(hr)) hr = run_registry_script(parsed.entries, do_register, rgs_context{});
  if (SUCCEEDED(hr)) return 0;
  std::string why = parsed.expected.empty() ? tess::utf16_to_utf8(failure_text(hr))
                                            : "it expects " + parsed.expected + " at character " +
                                                  std::to_string(parsed.position) + ".";
  std::fprintf(stderr, "Setup: the registry script \"%s\" could not be run: %s\n", script.c_str(),
               why.c_str());
  return 4;
}

}  // namespace

void start_environment(const std::vector<std::string>& arguments) {
  if (asks_for_worker(arguments))
    tess::start_root_environment({"PKEXEC_UID"});
  else
    tess::start_root_environment({run_once_variable});
}

int win_main(const std::vector<std::string>& given) {
  if (given.size() == 3 && (given[1] == register_script_option || given[1] == unregister_script_option))
    return run_registry_script_option(given[2], given[1] == register_script_option);
  // A package folder named relative to where the user ran setup is found there; otherwise the
  // start folder is not needed for anything, and no folder is kept busy.
  std::error_code ec;
  const std::vector<std::string> arguments = with_absolute_source(given, std::filesystem::current_path(ec));
  if (::chdir("/") != 0) {
  }
  if (::geteuid() == 0) adopt_root_hand_over();
  if (::geteuid() == 0 && arguments.size() == 3 && arguments[1] == roll_back_option)
    return roll_back_machine_run(arguments[2]);
  // Only root runs as the elevated worker: no copy, no clean-up.
  if (asks_for_worker(arguments) && ::geteuid() == 0) return run_setup(archive_dir(), arguments);
  if (!variable_present(is_copy_variable)) {
    remove_run_once_entry();  // a continuation after log-on runs once
    return relaunch_from_temp_copy(arguments);
  }
  const bool need_remove = variable_present(need_remove_variable);
  if (need_remove) keep_inherited_lock(own_program().parent_path());
  // SIGTERM and SIGHUP close the wizard as a logout does: the run ends and its folders go.
  if (!parse_setup_arguments(arguments).unattended) tess::winsys::end_session_on_termination_signals();
  const int code = run_setup(archive_dir(), arguments);
  if (need_remove) remove_own_copy();
  return code;
}

}  // namespace setup::app
