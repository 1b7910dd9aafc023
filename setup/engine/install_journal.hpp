// The write-ahead journal of one product's run: before each change, the step that undoes it is
// on disk, so a run that fails, crashes or is killed is rolled back to the state before it,
// by itself or by the next run. Files a run replaces or removes are moved into the journal's
// backup folder first, so rolling back restores them byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/base/unique_fd.hpp"

namespace setup {
namespace detail {
class written_paths;
}

// What rolling back does for one recorded step.
enum class undo_kind : std::uint8_t {
  remove_file = 1,     // path (and the temporary name aux) were created by the run
  remove_folder = 2,   // path was created by the run (removed only when empty)
  restore_file = 3,    // path was moved to aux: move it back
  make_folder = 4,     // path was an empty folder the run removed
  registry_key = 5,    // path ("HKCU\\…"/"HKLM\\…") goes back to the snapshot in aux
  registry_value = 6,  // one value of the key path goes back to the snapshot in aux
  self_register = 7,   // the module path is called with the stage, folder and name in aux
};

struct undo_step {
  undo_kind kind;
  std::string path;
  std::string aux;
};

class install_journal {
 public:
  // Starts the journal of `app_id` in `folder` (given `folder_mode`: a user's 0700, the
  // machine's 0711). An unfinished run left there is rolled back first (its lines appended to
  // `log`); a run still holding it fails with ERROR_BUSY. `app_id` must be a plain name.
  static HRESULT begin(const std::filesystem::path& folder, std::string_view app_id, std::string& log,
                       std::unique_ptr<install_journal>& journal, unsigned folder_mode = 0700);

  ~install_journal();
  install_journal(const install_journal&) = delete;
  install_journal& operator=(const install_journal&) = delete;

  // Appends the step and makes it durable; only then may the change it undoes begin.
  HRESULT record(undo_kind kind, std::string_view path, std::string_view aux = {});
  // Appends a step for a change that comes later, after `flush`: steps of several changes are
  // made durable together. A recorded change that never happens is harmless to undo.
  HRESULT record_ahead(undo_kind kind, std::string_view path, std::string_view aux);
  HRESULT flush();
  // The files and folders the run created so far, in the order it created them.
  const std::vector<std::string>& created() const { return created_; }
  // The folders `begin` made for the journal folder (it and its missing parents), outermost first.
  const std::vector<std::string>& made_folders() const { return made_folders_; }
  // A fresh name in the backup folder (same file system as the journal).
  std::filesystem::path next_backup_name();

  // The point of no return: the steps so far become final, as at a commit (their backups go),
  // and `finishing` is recorded, the steps that finish the run in the order they are taken. From
  // here on, rolling back (by this run or the next) undoes what the run did after this point
  // and then takes the finishing steps: the run ends finished instead of undone.
  HRESULT finish_from_here(const std::vector<undo_step>& finishing);
  // Whether the run is past its point of no return: a rollback finishes it.
  bool finishes_on_rollback() const { return past_no_return_; }

  // Undoes every recorded step, newest first. Whole: the journal and its backups are gone.
  // Incomplete: the step that failed and the older ones stay in the journal for the next run,
  // "*** Rollback incomplete" is logged and the failure is returned.
  HRESULT rollback(std::string& log);
  // Makes the run final: what the run wrote is flushed (its files and the folders it changed,
  // not the whole disk), then the journal is removed (the commit point), then its backups.
  HRESULT commit();
  // The same for a run that leaves `after_commit` for after its commit point: from there on the
  // journal holds only those steps, so that the next run takes them when this one ends before
  // it has. The first of them that fails is logged and returned: it and the steps after it stay
  // in the journal for the next run.
  HRESULT commit(const std::vector<undo_step>& after_commit, std::string& log);
  // Whether the run passed its commit point: it is final, whatever `commit` returned.
  bool committed() const { return committed_; }
  // What the step that `commit` could not take after the commit point does ("removing …").
  const std::string& unfinished_step() const { return unfinished_step_; }

 private:
  install_journal() = default;
  // Marks every step so far as taken and records `finishing`, durably: rolling back takes
  // those alone.
  HRESULT keep_only(const std::vector<undo_step>& finishing);

  tess::unique_fd fd_;
  tess::unique_fd running_;  // the mark of the live run, in a folder others may search
  std::filesystem::path file_;
  std::filesystem::path backups_;
  std::uint64_t backup_count_ = 0;
  bool finished_ = false;
  bool past_no_return_ = false;
  bool committed_ = false;
  std::string unfinished_step_;
  std::vector<std::string> created_;
  std::vector<std::string> made_folders_;
  std::unique_ptr<detail::written_paths> written_;
};

// Rolls back an unfinished run of `app_id` found in `folder`. S_FALSE: none there; S_OK: rolled
// back (what was restored is in `log`); ERROR_BUSY: a live run holds it; E_ACCESSDENIED: the
// journal, its backups or their folder is not this user's or others may write it (checked on the
// open files), and it is left as it is; other errors: the rollback is incomplete and the
// journal stays.
HRESULT recover_install(const std::filesystem::path& folder, std::string_view app_id, std::string& log);

// Why recover_install and install_journal::begin refuse `folder` or the files of `app_id` in it
// (another user's, or others may write them), with what the user can do, as a sentence; empty
// when they are this user's alone.
std::u16string refused_journal_text(const std::filesystem::path& folder, std::string_view app_id);

// Whether the machine's journal folder may hold an unfinished run of `app_id`: its journal or
// the backups of a run that ended at its commit point are there, or the folder cannot be searched. The
// machine's folder is 0711, so that every user can tell, without listing it, whether a run must be rolled
// back by root before anything is decided.
bool machine_run_may_be_unfinished(std::string_view app_id);

// Whether a run of `app_id` on the machine's installation goes on now: its mark, root's, is held.
// Every user can tell, so that a run that finds the machine's journal says to try again later
// instead of asking for a rollback.
bool machine_run_going_on(std::string_view app_id);

// The journal folder: per user `$XDG_STATE_HOME/tessaline/setup` (else ~/.local/state/…), per
// machine /var/lib/tessaline/setup under TESSALINE_MACHINE_ROOT when it is set.
std::filesystem::path journal_folder(bool machine);

}  // namespace setup
