// Install actions and the queue that runs them. Each action records, in the run's journal, the
// step that undoes it before it changes anything, and undoes only what it created: a file it
// replaces or removes is moved into the journal's backups first, a folder that existed stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/registry/registry.hpp"
#include "setup/engine/archive.hpp"
#include "setup/engine/install_journal.hpp"
#include "setup/engine/registry_script.hpp"

namespace setup {

class setup_ui;
class mapped_file_index;

// What a queue's run gives its actions besides the journal: the UI that collects files in use,
// and the run's own state.
class action_run {
 public:
  explicit action_run(setup_ui* ui);
  ~action_run();
  setup_ui* ui() const { return ui_; }
  // Whether a running process runs or maps the file that `path` names now (no UI: never asked).
  // The first file in use of a run is looked at again after 200 ms; then it is reported to the
  // UI (`add_file_in_use`).
  bool in_use(const std::filesystem::path& path);
  // The processes may have changed (after the UI freed files): look again.
  void forget_processes();

 private:
  setup_ui* ui_;
  std::unique_ptr<mapped_file_index> index_;
  bool waited_for_file_ = false;
};

// The result of an action whose file is in use (ERROR_SHARING_VIOLATION).
inline constexpr HRESULT file_in_use = HRESULT(0x80070020);

class install_action {
 public:
  virtual ~install_action() = default;
  virtual HRESULT execute(install_journal& journal) = 0;
  // The action inside a queue's run: 1 = done, a reboot is needed; `file_in_use` = retried later
  // when it has a delayed form.
  virtual HRESULT run(install_journal& journal, action_run&) { return execute(journal); }
  // Whether the action can be retried after a file it needs was in use.
  virtual bool has_delayed_form() const { return false; }
  // The entry that retries the delayed actions collected so far.
  virtual bool is_flush() const { return false; }
  // The log line of the action, without its line end.
  virtual std::string describe() const = 0;
  // Records the action's undo step ahead (unflushed; the queue flushes a batch at once). S_OK:
  // recorded; S_FALSE: the action records its own step when it runs.
  virtual HRESULT prepare(install_journal&) { return S_FALSE; }
  // The text a status entry shows; null for every other entry.
  virtual const std::u16string* status_text() const { return nullptr; }
  // The journal step that does what the action does (a removal), for a run that must be
  // finished once it is past its point of no return.
  virtual std::optional<undo_step> finishing_step() const { return std::nullopt; }
  // For the point of no return: the finishing steps of its own, taken before those of the
  // actions after it; null for every other entry.
  virtual const std::vector<undo_step>* point_of_no_return() const { return nullptr; }
};

// Creates the folder (0755) and its missing parents; an existing folder is used as it is and never
// removed.
std::unique_ptr<install_action> create_directory_action(std::filesystem::path path);
// Removes the folder when it is empty; `force` turns a failure into success.
std::unique_ptr<install_action> remove_directory_action(std::filesystem::path path, bool force);
// Removes the folder with everything in it by moving it aside whole (one rename; the backups are
// on the same file system or the action fails). Refuses links, mount points and the folders no
// install may take: "/", $HOME, the XDG base and applications folders, /usr, /usr/local, /opt,
// /var, /etc.
std::unique_ptr<install_action> remove_tree_action(std::filesystem::path path);
// Copies `source` to `target`; a file already at `target` is moved aside and comes back on rollback.
std::unique_ptr<install_action> copy_file_action(std::filesystem::path source, std::filesystem::path target);
// Copies only the bytes of `region` of the source.
std::unique_ptr<install_action> copy_file_action(std::filesystem::path source, archive_region region,
                                                 std::filesystem::path target);
// Removes the file after moving it aside; a missing file is no error.
std::unique_ptr<install_action> remove_file_action(std::filesystem::path path);
// Makes `link` a hard link of `existing` (a copy where links cannot be made); a file already at
// `link` is moved aside first.
std::unique_ptr<install_action> hard_link_action(std::filesystem::path link, std::filesystem::path existing);
// Writes `contents` to `target` (0644) under a temporary name, then renames it into place; a file
// already there is moved aside first.
std::unique_ptr<install_action> write_file_action(std::filesystem::path target, std::string contents,
                                                  std::string description);
// Runs a registry script (register or unregister); its changes are journalled. With
// `ignore_errors` a failing script is logged and skipped.
std::unique_ptr<install_action> register_script_action(std::filesystem::path script, bool do_register,
                                                       bool ignore_errors, rgs_context context);
// Calls `body` (which records its own undo steps).
std::unique_ptr<install_action> generic_action(std::string description,
                                               std::function<HRESULT(install_journal&)> body);
// Calls the module's self-registration for `stage` (0 install, 1 before an upgrade, 2 after an
// upgrade, 3 removal); rollback calls it with the inverse stage (3 - stage). Portable runs
// register nothing.
std::unique_ptr<install_action> self_register_action(std::filesystem::path module, std::u16string folder,
                                                     std::u16string name, std::uint32_t stage, bool portable);
// Retries the actions delayed so far by files in use, after the UI freed them ("Emptying delayed
// queue").
std::unique_ptr<install_action> flush_delayed_action();
// The point of no return of a run (see `install_journal::finish_from_here`): the finishing
// steps are `own` and then those of the actions after it.
std::unique_ptr<install_action> point_of_no_return_action(std::vector<undo_step> own);
// Shows `text` as the action status; changes nothing and is not logged.
std::unique_ptr<install_action> status_action(std::u16string text);

// Journals the key (with everything below it) as it is now, so rollback puts it back.
HRESULT record_registry_key(install_journal& journal, HKEY root, std::u16string_view path);

class action_queue {
 public:
  static constexpr std::size_t no_failure = std::numeric_limits<std::size_t>::max();

  void add(std::unique_ptr<install_action> action) { actions_.push_back(std::move(action)); }
  // A status that nothing followed is replaced by the next one.
  void add_status(std::u16string text);
  std::size_t size() const { return actions_.size(); }
  // The entries that change something (status entries left out).
  std::size_t action_count() const;
  const std::vector<std::unique_ptr<install_action>>& entries() const { return actions_; }

  // Runs the actions in order, each logged as "<description>\r\n", or with
  // "\r\n\t>>> Error: 0xhhhhhhhh\r\n" when it fails; stops at the first failure.
  // An action whose file is in use is delayed (with a UI); a flush entry asks the UI to free the
  // files and retries the delayed ones ("*** Retrying delayed actions") while the UI succeeds,
  // then restarts the closed applications; files still in use end the run with `file_in_use`.
  // 1 when an action asked for a reboot.
  // `fail_before` makes the action of that index (from 0, status entries not counted) fail with
  // E_FAIL before it runs. With a UI: status texts and progress; a progress call that answers
  // false stops with E_ABORT ("*** User aborted").
  HRESULT execute(install_journal& journal, std::string& log, std::size_t fail_before = no_failure,
                  setup_ui* ui = nullptr) const;

  // Takes the entries from `first` on out of the queue: their finishing steps are taken from the
  // run's commit point on instead (`install_journal::commit`), and by a point of no return before
  // it, last.
  void move_to_after_commit(std::size_t first);
  void add_after_commit(undo_step step) { after_commit_.push_back(std::move(step)); }
  const std::vector<undo_step>& after_commit() const { return after_commit_; }

 private:
  std::vector<std::unique_ptr<install_action>> actions_;
  std::vector<undo_step> after_commit_;
};

// Runs the queue as one unit for `app_id`: a journal in `journal_folder` (an interrupted earlier
// run is rolled back first), commit on success, rollback on failure. A failure whose rollback
// was incomplete keeps the journal for the next run.
// `created`, when given, receives what the committed run created (for its uninstall record).
HRESULT run_install_queue(const action_queue& queue, const std::filesystem::path& journal_folder,
                          std::string_view app_id, std::string& log,
                          std::size_t fail_before = action_queue::no_failure,
                          std::vector<std::string>* created = nullptr, setup_ui* ui = nullptr);

// The uninstall of what an install created: its files, then its folders newest first, each
// folder only when empty, so a folder that also holds the user's files keeps them.
action_queue uninstall_queue(const std::vector<std::string>& created);

}  // namespace setup
