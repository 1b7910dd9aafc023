// The per-machine operation of a user without root: the UI instance starts itself through the
// elevator (pkexec, or TESS_SETUP_ELEVATOR in tests) as a silent worker that runs the install
// engine and reports over the worker connection; the worker's exit code is the outcome.
// Also the worker's guards: which of the user's properties it takes, and its private copy of
// the package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/error.hpp"
#include "quarn/future.hpp"
#include "setup/engine/command_line.hpp"
#include "setup/engine/setup_ui.hpp"

namespace setup {

class package;

// HRESULT_FROM_WIN32(ERROR_ELEVATION_REQUIRED): the elevator could not start the worker.
inline constexpr HRESULT hr_elevation_required = make_hresult(0x800702E4);

// What a run that failed with `hr_elevation_required` tells the user: that root's rights are
// needed, and how to run Setup as root.
std::u16string root_rights_needed_text(package& pkg);

// A worker that ended with a code other than 0: its installation code. Its HRESULT is 1 for
// "reboot required" (3), E_FAIL for every other code.
class worker_exit_error : public quarn::details::hresult_error {
 public:
  explicit worker_exit_error(std::uint32_t code)
      : quarn::details::hresult_error(HRESULT(code == 3 ? 1 : E_FAIL)), code_(code) {}
  std::uint32_t code() const { return code_; }

 private:
  std::uint32_t code_;
};

// The worker's arguments after its program: -machine -silent --allow-error --type N
// --server NAME --source FOLDER (an argument vector: the folder travels whole).
std::vector<std::string> worker_arguments(std::int32_t operation, std::u16string_view pipe_name,
                                          const std::filesystem::path& source_folder);

struct elevation_options {
  // The worker program (empty: this program).
  std::filesystem::path program;
  // Run when the worker asks for a reboot before removing the previous version first.
  std::function<void()> continue_after_reboot;
  // Run when the worker's operation succeeded (also when it needs a reboot).
  std::function<void()> run_succeeded;
};

// Runs the package's operation in an elevated worker and waits for it to end. Fails with E_FAIL
// in a silent run, 0x800702E4 when the elevator cannot start the worker (declined, 126/127
// before the worker connected), worker_exit_error for a non-zero exit code.
quarn::details::future<> start_elevated_worker(package& pkg, setup_ui& ui, elevation_options options = {});

// The worker that only rolls back an unfinished per-machine run: its arguments after the program.
inline constexpr std::string_view roll_back_option = "--roll-back-machine-run";

// Has the elevator start this program as root to roll back an unfinished per-machine run of
// `app_id` (as `roll_back_machine_run`) and waits for it. When that cannot be done (a silent run,
// the elevator refused, a run still holds the journal, the rollback stays incomplete) it says so
// and fails with E_ABORT: nothing may be decided from what such a run left.
void roll_back_machine_run_elevated(package& pkg, std::string_view app_id);

// The root side of that: rolls back the unfinished per-machine run of `app_id` and removes the
// machine's journal folder when it is empty, else makes it 0711 (older versions made it 0700). 0 when nothing
// is left to roll back, `roll_back_busy` while a run holds the journal, 4 when the rollback stays incomplete.
inline constexpr int roll_back_busy = 1;
int roll_back_machine_run(std::string_view app_id);

// While it lives, SIGINT, SIGTERM and SIGHUP (a terminal's or a session's end of the user's
// processes) close the worker's connection to its user side instead of ending the worker: its
// run fails at its next call to the user side and rolls back, as when the user side has gone.
class connection_closing_signals {
 public:
  explicit connection_closing_signals(int connection_fd);
  ~connection_closing_signals();
  connection_closing_signals(const connection_closing_signals&) = delete;
  connection_closing_signals& operator=(const connection_closing_signals&) = delete;
};

// The elevator: the test switch TESS_SETUP_ELEVATOR when it names an absolute program, else pkexec.
std::filesystem::path elevator_program();

// Applies the properties sent by the user's instance to the worker's own: only INSTALLDIR,
// STARTMENU and names that are no folder or identity property cross; INSTALLDIR and STARTMENU
// must expand to absolute normalised paths outside every home folder below root-owned folders
// that only root may write (else E_ACCESSDENIED).
void apply_worker_properties(package& pkg, const string_pair_list& received);

// Whether `path` may be a per-machine target: absolute, without "." or ".." or empty
// components, outside every home folder, and every existing ancestor a root-owned directory
// not writable by group or others.
bool is_safe_machine_path(const std::filesystem::path& path);

// The package folder copied into a root-owned 0700 folder "tess-worker-<pid>-XXXXXX" of the
// temporary folder (regular files of the top level, at most `max_total` bytes in all; mode 0644,
// 0755 for files someone may run), with `program` as "setup" when given and the package has no
// "setup" of its own; removed on destruction. Copies of runs that are gone are removed first.
class private_package_copy {
 public:
  explicit private_package_copy(const std::filesystem::path& source,
                                const std::filesystem::path& program = {},
                                std::uint64_t max_total = 8ull << 30);
  ~private_package_copy();
  private_package_copy(const private_package_copy&) = delete;
  private_package_copy& operator=(const private_package_copy&) = delete;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace setup
