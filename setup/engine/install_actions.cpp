// Install actions: what each changes and the journal step recorded before it.
#include "setup/engine/install_actions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "setup/engine/detail/journal_file.hpp"
#include "setup/engine/detail/registry_snapshot.hpp"
#include "setup/engine/file_io.hpp"
#include "setup/engine/files_in_use.hpp"
#include "setup/engine/payload.hpp"
#include "setup/engine/protected_folders.hpp"
#include "setup/engine/setup_ui.hpp"

namespace fs = std::filesystem;

namespace setup {
namespace {

// Carries out an installation as a queue of actions that journal how to undo a change before
// making it. action_queue::execute lets actions record ahead in batches, runs them in order and
// sets aside those whose file is in use, to be retried at a flush and at the end.
// run_install_queue wraps this in a journal that is committed on success and rolled back on
// failure. The actions of one run share an action_run, whose picture of the running processes must
// be dropped before a retry. uninstall_queue builds a queue from the paths an earlier run created.
bool exists_no_follow(const fs::path& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

// A link that a user's run takes as the folder it leads to: the user's own (or the system's) link
// to a folder. Root's runs take no link for a folder.
bool followed_to_folder(const fs::path& link, const struct stat& st) {
  if (!S_ISLNK(st.st_mode) || ::geteuid() == 0 || (st.st_uid != ::geteuid() && st.st_uid != 0)) return false;
  struct stat target {};
  // stat follows the link where lstat does not, so a link that leads nowhere fails here and is no
  // folder.
  return ::stat(link.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
}

class create_directory final : public install_action {
 public:
  explicit create_directory(fs::path path) : path_(std::move(path)) {}
  HRESULT execute(install_journal& journal) override {
    // Missing parents are made first, each journalled as made by this run.
    std::vector<fs::path> missing;
    // Climbs to the nearest ancestor that exists, collecting the missing ones deepest first: for
    // /a/b/c with just /a present, the list is /a/b/c, /a/b.
    for (fs::path p = path_; !p.empty(); p = p.parent_path()) {
      struct stat st {};
      if (exists_no_follow(p, st)) {
        if (!S_ISDIR(st.st_mode) && !followed_to_folder(p, st)) return HRESULT_FROM_WIN32(183);
        break;
      }
      // Just ENOENT proves that the folder is missing. After another error, such as a denied
      // lookup, its state is unknown and nothing may be made.
      if (errno != ENOENT) return hresult_from_errno(errno);
      missing.push_back(p);
      // The root is its own parent, so the climb would not end without this test; a relative path
      // ends by becoming empty.
      if (p == p.parent_path()) break;
    }
    // Backwards through the list means parents first, as mkdir makes a single level. The record
    // precedes each mkdir, so a run that stops between the two has already noted the folder.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (HRESULT hr = journal.record(undo_kind::remove_folder, it->string()); FAILED(hr)) return hr;
      if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) return hresult_from_errno(errno);
    }
    return S_OK;
  }
  std::string describe() const override { return "Creating directory " + path_.string(); }

 private:
  fs::path path_;
};

class remove_directory final : public install_action {
 public:
  remove_directory(fs::path path, bool force) : path_(std::move(path)), force_(force) {}
  HRESULT execute(install_journal& journal) override {
    struct stat st {};
    if (!exists_no_follow(path_, st)) return S_OK;
    // With force, something that is not a folder is left where it is and the action counts as
    // done.
    if (!S_ISDIR(st.st_mode)) return force_ ? S_OK : HRESULT_FROM_WIN32(267);  // ERROR_DIRECTORY
    if (HRESULT hr = journal.record(undo_kind::make_folder, path_.string()); FAILED(hr)) return hr;
    // rmdir takes an empty folder only. With force, one that still holds something stays and the
    // action succeeds; uninstall_queue relies on this for folders that others have put files in.
    if (::rmdir(path_.c_str()) != 0) return force_ ? S_OK : hresult_from_errno(errno);
    return S_OK;
  }
  std::string describe() const override {
    return "Removing directory " + path_.string() + ", recurse=0, freeup=0, force=" + (force_ ? "1" : "0");
  }
  // The same removal as a journal step, for the queue to hand over when this action lies behind
  // the point of no return or is moved to after the commit.
  std::optional<undo_step> finishing_step() const override {
    return undo_step{undo_kind::remove_folder, path_.string(), {}};
  }

 private:
  fs::path path_;
  bool force_;
};

// Moves an existing file at `path` into the backups, the restore step first.
HRESULT move_aside(install_journal& journal, const fs::path& path, bool& moved) {
  moved = false;
  struct stat st {};
  // A missing path is a success with `moved` left false, so callers can use this for targets that
  // are new as well as for ones they replace.
  if (!exists_no_follow(path, st)) return errno == ENOENT ? S_OK : hresult_from_errno(errno);
  // A folder is refused, so that an action meant for one file cannot take a whole tree away.
  if (S_ISDIR(st.st_mode)) return E_ACCESSDENIED;
  const fs::path backup = journal.next_backup_name();
  // The journal must know the backup's name before the file goes there; the other way round, a run
  // stopped in between would leave a backup that nothing refers to.
  if (HRESULT hr = journal.record(undo_kind::restore_file, path.string(), backup.string()); FAILED(hr))
    return hr;
  if (HRESULT hr = detail::move_file(path.string(), backup.string()); FAILED(hr)) return hr;
  moved = true;
  return S_OK;
}

// Replaces a file in three steps: the old one moves to the backups, the new contents go to a
// temporary name in the same folder, and a rename puts them in place. The target name therefore
// never shows a half-written file.
class copy_file final : public install_action {
 public:
  copy_file(fs::path source, fs::path target, std::optional<archive_region> region = std::nullopt)
      : source_(std::move(source)), target_(std::move(target)), region_(region) {}
  HRESULT execute(install_journal& journal) override {
    bool moved = false;
    if (HRESULT hr = move_aside(journal, target_, moved); FAILED(hr)) return hr;
    // The temporary name is only ever removed by rollback when this run could have made it.
    const fs::path temp = target_.parent_path() / ("." + target_.filename().string() + ".tess-new");
    struct stat st {};
    // This test has to come before the record below, since that record names the temporary file
    // for removal. For a target /opt/a.so the name is /opt/.a.so.tess-new.
    if (exists_no_follow(temp, st)) return HRESULT_FROM_WIN32(183);
    // One step names both the target and the temporary file, so it fits whether the run stops
    // before or after the rename.
    if (HRESULT hr = journal.record(undo_kind::remove_file, target_.string(), temp.string()); FAILED(hr))
      return hr;
    // With a region the contents are a byte range of the source, otherwise the whole file.
    if (HRESULT hr = region_ ? copy_file_region(source_, *region_, temp)
                             : detail::copy_file_exclusive(source_.string(), temp.string(), false);
        FAILED(hr))
      return hr;
    // Both names are in one folder and thus normally on one file system, where rename replaces the
    // name in a single step.
    if (::rename(temp.c_str(), target_.c_str()) != 0) {
      // Kept first, because the unlink may overwrite errno.
      const int err = errno;
      ::unlink(temp.c_str());
      return hresult_from_errno(err);
    }
    return S_OK;
  }
  HRESULT run(install_journal& journal, action_run& run) override {
    // The question comes before execute, so a busy file leaves nothing recorded or moved and the
    // whole action can be run again later.
    return run.in_use(target_) ? file_in_use : execute(journal);
  }
  bool has_delayed_form() const override { return true; }
  std::string describe() const override {
    return "Copy file " + source_.string() + " => " + target_.string();
  }

 private:
  fs::path source_;
  fs::path target_;
  std::optional<archive_region> region_;
};

class remove_file final : public install_action {
 public:
  explicit remove_file(fs::path path) : path_(std::move(path)) {}
  // Records the restore step before the action's turn, so that many removals can share one flush.
  // S_OK means a step was recorded and backup_ holds its name; S_FALSE means nothing was recorded
  // and execute will do its own journalling.
  HRESULT prepare(install_journal& journal) override {
    struct stat st {};
    if (!exists_no_follow(path_, st) || S_ISDIR(st.st_mode)) return S_FALSE;
    backup_ = journal.next_backup_name();
    const HRESULT hr = journal.record_ahead(undo_kind::restore_file, path_.string(), backup_.string());
    // An empty backup_ is how execute sees that no step was recorded ahead, so a failed record
    // must not leave a name behind.
    if (FAILED(hr)) backup_.clear();
    return FAILED(hr) ? hr : S_OK;
  }
  HRESULT execute(install_journal& journal) override {
    if (backup_.empty()) {
      bool moved = false;
      return move_aside(journal, path_, moved);
    }
    // Takes the name out of the member, so a recorded step serves one move. Another execute would
    // go through move_aside and record a new one.
    const fs::path backup = std::exchange(backup_, {});
    struct stat st {};
    // The file was there when prepare looked but may have gone since; then there is nothing left
    // to remove.
    if (!exists_no_follow(path_, st)) return errno == ENOENT ? S_OK : hresult_from_errno(errno);
    if (S_ISDIR(st.st_mode)) return E_ACCESSDENIED;
    return detail::move_file(path_.string(), backup.string());
  }
  // A file in use keeps the step recorded ahead: the retry uses it.
  HRESULT run(install_journal& journal, action_run& run) override {
    return run.in_use(path_) ? file_in_use : execute(journal);
  }
  bool has_delayed_form() const override { return true; }
  std::string describe() const override { return "Remove file " + path_.string(); }
  std::optional<undo_step> finishing_step() const override {
    return undo_step{undo_kind::remove_file, path_.string(), {}};
  }

 private:
  fs::path path_;
  fs::path backup_;  // recorded ahead
};

// Removes a folder with all it holds by moving it into the backups, which lets a rollback bring it
// back. The usual case is one rename of the whole tree; a walk through the entries is the fallback
// when the backups lie on another file system.
class remove_tree final : public install_action {
 public:
  explicit remove_tree(fs::path path) : path_(std::move(path)) {}
  HRESULT execute(install_journal& journal) override {
    // Checked before the disk is looked at: a relative path would depend on the current folder,
    // and protected or shared folders must not be moved whatever the queue asks for.
    if (!path_.is_absolute() || is_protected_folder(path_) || is_shared_folder(path_)) return E_ACCESSDENIED;
    struct stat st {
    }, parent{};
    if (!exists_no_follow(path_, st)) return errno == ENOENT ? S_OK : hresult_from_errno(errno);
    if (!S_ISDIR(st.st_mode)) return HRESULT_FROM_WIN32(267);  // ERROR_DIRECTORY, links included
    if (::lstat(path_.lexically_normal().parent_path().c_str(), &parent) != 0)
      return hresult_from_errno(errno);
    if (parent.st_dev != st.st_dev) return E_ACCESSDENIED;  // a mount point
    const fs::path backup = journal.next_backup_name();
    if (HRESULT hr = journal.record(undo_kind::restore_file, path_.string(), backup.string()); FAILED(hr))
      return hr;
    if (::rename(path_.c_str(), backup.c_str()) == 0) return S_OK;
    // Only a move between file systems can be done entry by entry instead; other errors end the
    // action.
    if (errno != EXDEV) return hresult_from_errno(errno);
    // The backups are on another file system: each entry is moved aside on its own.
    return remove_entries(journal, path_, st.st_dev);
  }
  std::string describe() const override {
    return "Removing directory " + path_.string() + ", recurse=1, freeup=0, force=1";
  }
  // Finished only when it is empty: what it still holds is not known by then.
  std::optional<undo_step> finishing_step() const override {
    return undo_step{undo_kind::remove_folder, path_.string(), {}};
  }

 private:
  static HRESULT remove_entries(install_journal& journal, const fs::path& folder, dev_t device) {
    std::error_code ec;
    // The entries are listed in full before the first is moved, because a folder that changes
    // during iteration may or may not show the changed entries.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder, ec)) entries.push_back(entry.path());
    if (ec) return hresult_from_errno(ec.value());
    for (const fs::path& entry : entries) {
      struct stat st {};
      if (::lstat(entry.c_str(), &st) != 0) return hresult_from_errno(errno);
      // An entry on another device is a mount inside the tree and stops the removal. Entries
      // handled before it are already in the backups, each with its own restore step.
      if (st.st_dev != device) return E_ACCESSDENIED;
      if (S_ISDIR(st.st_mode)) {
        // Subfolders are emptied and removed first, so this folder is empty by the time rmdir
        // reaches it.
        if (HRESULT hr = remove_entries(journal, entry, device); FAILED(hr)) return hr;
      } else {
        bool moved = false;
        if (HRESULT hr = move_aside(journal, entry, moved); FAILED(hr)) return hr;
      }
    }
    if (HRESULT hr = journal.record(undo_kind::make_folder, folder.string()); FAILED(hr)) return hr;
    return ::rmdir(folder.c_str()) == 0 ? S_OK : hresult_from_errno(errno);
  }

 private:
  fs::path path_;
};

// Writes the bytes under an exclusive temporary name beside `target`, then renames it into place.
HRESULT write_new_file(install_journal& journal, const fs::path& target,
                       const std::function<HRESULT(const fs::path& temp)>& write) {
  bool moved = false;
  if (HRESULT hr = move_aside(journal, target, moved); FAILED(hr)) return hr;
  // The temporary name is only ever removed by rollback when this run could have made it.
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".tess-new");
  struct stat st {};
  // As in copy_file, the test must precede the record that names the temporary file, or a file
  // made by somebody else would be listed for removal.
  if (exists_no_follow(temp, st)) return HRESULT_FROM_WIN32(183);
  if (HRESULT hr = journal.record(undo_kind::remove_file, target.string(), temp.string()); FAILED(hr))
    return hr;
  // A write that fails halfway can leave part of the temporary file; the step recorded above
  // already names it.
  if (HRESULT hr = write(temp); FAILED(hr)) return hr;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return hresult_from_errno(err);
  }
  return S_OK;
}

class hard_link final : public install_action {
 public:
  hard_link(fs::path link, fs::path existing) : link_(std::move(link)), existing_(std::move(existing)) {}
  HRESULT execute(install_journal& journal) override {
    return write_new_file(journal, link_, [&](const fs::path& temp) -> HRESULT {
      // Three errors mean that a link is not possible here although a copy may be: another file
      // system, links not permitted, or too many links to the file. The copy is then independent
      // of `existing_`, so later changes to one do not show in the other.
      if (::link(existing_.c_str(), temp.c_str()) == 0) return S_OK;
      if (errno != EXDEV && errno != EPERM && errno != EMLINK) return hresult_from_errno(errno);
      return detail::copy_file_exclusive(existing_.string(), temp.string(), false);
    });
  }
  HRESULT run(install_journal& journal, action_run& run) override {
    return run.in_use(link_) ? file_in_use : execute(journal);
  }
  bool has_delayed_form() const override { return true; }
  std::string describe() const override {
    return "Create link " + link_.string() + " => " + existing_.string();
  }

 private:
  fs::path link_;
  fs::path existing_;
};

class write_file final : public install_action {
 public:
  write_file(fs::path target, std::string contents, std::string description)
      : target_(std::move(target)), contents_(std::move(contents)), description_(std::move(description)) {}
  HRESULT execute(install_journal& journal) override {
    return write_new_file(journal, target_, [&](const fs::path& temp) -> HRESULT {
      // O_EXCL makes the open fail if the name has appeared since the check in write_new_file,
      // even as a link. The mode is set again after it because the process's umask may have taken
      // bits away.
      tess::unique_fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
      if (!fd) return hresult_from_errno(errno);
      ::fchmod(fd.get(), 0644);
      // One write may take fewer bytes than asked, so the loop goes on from `done` until the
      // contents are out.
      std::size_t done = 0;
      while (done < contents_.size()) {
        const ssize_t n = ::write(fd.get(), contents_.data() + done, contents_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing is reported as EIO; otherwise the loop could go round
        // forever.
        if (n <= 0) {
          return hresult_from_errno(n < 0 ? errno : EIO);
        }
        done += std::size_t(n);
      }
      // The result of closing counts too, since some file systems report a failed write only then.
      return fd.close() ? S_OK : hresult_from_errno(errno);
    });
  }
  std::string describe() const override { return description_; }

 private:
  fs::path target_;
  std::string contents_;
  std::string description_;
};

// Journals each key and value a registry script is about to change.
class journal_registry_observer final : public registry_change_observer {
 public:
  explicit journal_registry_observer(install_journal& journal) : journal_(journal) {}
  // The key is not there yet, so no snapshot is taken; the two calls below record the earlier
  // contents, which must be read before the change destroys them.
  HRESULT before_create_key(HKEY root, std::u16string_view path) override {
    return journal_.record(undo_kind::registry_key, detail::journal_key_name(root, path),
                           std::string(1, '\0'));
  }
  HRESULT before_change_value(HKEY root, std::u16string_view path, std::u16string_view name) override {
    return journal_.record(undo_kind::registry_value, detail::journal_key_name(root, path),
                           detail::snapshot_value(root, path, name));
  }
  HRESULT before_delete_key(HKEY root, std::u16string_view path) override {
    return record_registry_key(journal_, root, path);
  }

 private:
  // A reference, so the observer must not outlive the journal; register_script makes one for the
  // length of a single execute.
  install_journal& journal_;
};

class register_script final : public install_action {
 public:
  register_script(fs::path script, bool do_register, bool ignore_errors, rgs_context context)
      : script_(std::move(script)),
        register_(do_register),
        ignore_errors_(ignore_errors),
        context_(std::move(context)) {}
  HRESULT execute(install_journal& journal) override {
    journal_registry_observer observer(journal);
    // Works on a copy, so that the pointer to the local observer does not stay in context_ after
    // this call.
    rgs_context context = context_;
    context.observer = &observer;
    const HRESULT hr = run_registry_script_file(script_, register_, context);
    // An ignored failure does not undo the part of the script that ran; those changes stay in the
    // journal like others.
    return FAILED(hr) && ignore_errors_ ? S_OK : hr;
  }
  std::string describe() const override {
    return std::string(register_ ? "Register" : "Unregister") + " file " + script_.string();
  }

 private:
  fs::path script_;
  bool register_;
  bool ignore_errors_;
  rgs_context context_;
};

// Runs a function given by the caller. No step is recorded on its behalf, so the body must journal
// its own changes before it makes them.
class generic final : public install_action {
 public:
  generic(std::string description, std::function<HRESULT(install_journal&)> body)
      : description_(std::move(description)), body_(std::move(body)) {}
  HRESULT execute(install_journal& journal) override {
    // run_guarded turns this exception into E_INVALIDARG, which tells a missing body from one that
    // failed.
    if (!body_) throw std::bad_function_call();
    return body_(journal);
  }
  std::string describe() const override { return "Generic action: " + description_; }

 private:
  std::string description_;
  std::function<HRESULT(install_journal&)> body_;
};

// A marker: execute has nothing to do, because action_queue::execute recognises is_flush() and
// retries the delayed actions itself.
class flush_delayed final : public install_action {
 public:
  HRESULT execute(install_journal&) override { return S_OK; }
  bool is_flush() const override { return true; }
  std::string describe() const override { return "Emptying delayed queue"; }
};

// Marks where the run stops being undoable. The queue reads the steps through point_of_no_return()
// and passes them to the journal, so its own execute reports an error if it is ever called.
class no_return_point final : public install_action {
 public:
  explicit no_return_point(std::vector<undo_step> own) : own_(std::move(own)) {}
  HRESULT execute(install_journal&) override { return E_ILLEGAL_METHOD_CALL; }  // the queue runs it
  std::string describe() const override { return "Point of no return"; }
  const std::vector<undo_step>* point_of_no_return() const override { return &own_; }

 private:
  std::vector<undo_step> own_;
};

// Text for the UI rather than work: the queue shows it and moves on, without a log line, an action
// index or a step of progress.
class status final : public install_action {
 public:
  explicit status(std::u16string text) : text_(std::move(text)) {}
  HRESULT execute(install_journal&) override { return S_OK; }
  std::string describe() const override { return {}; }
  const std::u16string* status_text() const override { return &text_; }

 private:
  std::u16string text_;
};

std::string error_suffix(HRESULT hr) {
  char text[48];
  // The cast prints the code as eight hex digits: E_FAIL becomes 0x80004005.
  std::snprintf(text, sizeof text, "\r\n\t>>> Error: 0x%08x\r\n", static_cast<unsigned>(hr));
  return text;
}

// Anything thrown is a failure of the action like any other, so the run still rolls back.
HRESULT run_guarded(install_action& action, install_journal& journal, action_run& run) {
  try {
    return action.run(journal, run);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::bad_function_call&) {
    return E_INVALIDARG;
  } catch (...) {
    return E_FAIL;
  }
}

// Retries the delayed actions while the UI frees their files; the closed applications are
// restarted once all of them succeeded. `file_in_use` when files stay in use.
HRESULT retry_delayed(std::vector<install_action*>& delayed, install_journal& journal, std::string& log,
                      action_run& run, bool& reboot) {
  if (delayed.empty()) return S_OK;
  // Without a UI nobody can free the files, so the waiting actions cannot be finished.
  if (!run.ui()) return file_in_use;
  while (run.ui()->resolve_files_in_use()) {
    log += "*** Retrying delayed actions\r\n";
    // The process list dates from before the UI closed programs and would still show their files
    // as busy.
    run.forget_processes();
    bool still_in_use = false;
    // Finished actions leave the list and busy ones stay, so each round retries just what remains,
    // in the original order. The iterator moves on through erase or ++it, never both.
    for (auto it = delayed.begin(); it != delayed.end();) {
      log += (*it)->describe();
      const HRESULT hr = run_guarded(**it, journal, run);
      // A file still in use means another round; a real failure ends the retries at once, and the
      // actions after it are not tried.
      if (FAILED(hr) && hr != file_in_use) {
        log += error_suffix(hr);
        return hr;
      }
      log += "\r\n";
      if (hr == file_in_use) {
        still_in_use = true;
        ++it;
        continue;
      }
      // An action that returns 1 (S_FALSE) asks for a restart of the system; once set, the flag
      // stays set.
      reboot = reboot || hr == 1;
      it = delayed.erase(it);
    }
    // Programs come back only when nothing is waiting any more, as they could take hold of a file
    // that is still to be replaced.
    if (!still_in_use) {
      run.ui()->restart_applications();
      return S_OK;
    }
  }
  return file_in_use;
}

}  // namespace

std::unique_ptr<install_action> create_directory_action(fs::path path) {
  return std::make_unique<create_directory>(std::move(path));
}
std::unique_ptr<install_action> remove_directory_action(fs::path path, bool force) {
  return std::make_unique<remove_directory>(std::move(path), force);
}
std::unique_ptr<install_action> remove_tree_action(fs::path path) {
  return std::make_unique<remove_tree>(std::move(path));
}
std::unique_ptr<install_action> copy_file_action(fs::path source, fs::path target) {
  return std::make_unique<copy_file>(std::move(source), std::move(target));
}
std::unique_ptr<install_action> copy_file_action(fs::path source, archive_region region, fs::path target) {
  return std::make_unique<copy_file>(std::move(source), std::move(target), region);
}
std::unique_ptr<install_action> remove_file_action(fs::path path) {
  return std::make_unique<remove_file>(std::move(path));
}
std::unique_ptr<install_action> hard_link_action(fs::path link, fs::path existing) {
  return std::make_unique<hard_link>(std::move(link), std::move(existing));
}
std::unique_ptr<install_action> write_file_action(fs::path target, std::string contents,
                                                  std::string description) {
  return std::make_unique<write_file>(std::move(target), std::move(contents), std::move(description));
}
std::unique_ptr<install_action> register_script_action(fs::path script, bool do_register, bool ignore_errors,
                                                       rgs_context context) {
  return std::make_unique<register_script>(std::move(script), do_register, ignore_errors, std::move(context));
}
std::unique_ptr<install_action> generic_action(std::string description,
                                               std::function<HRESULT(install_journal&)> body) {
  return std::make_unique<generic>(std::move(description), std::move(body));
}
std::unique_ptr<install_action> flush_delayed_action() { return std::make_unique<flush_delayed>(); }
std::unique_ptr<install_action> point_of_no_return_action(std::vector<undo_step> own) {
  return std::make_unique<no_return_point>(std::move(own));
}
std::unique_ptr<install_action> status_action(std::u16string text) {
  return std::make_unique<status>(std::move(text));
}

action_run::action_run(setup_ui* ui) : ui_(ui) {}
action_run::~action_run() = default;

bool action_run::in_use(const fs::path& path) {
  // Without a UI no file counts as in use and the actions run at once. Renaming works on Linux
  // even while a program runs from the old file, which lives on until it is released.
  if (!ui_) return false;
  struct stat st {};
  // A missing target or one that is not a regular file cannot be held as a program or library, so
  // the action may go ahead.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The index is built at the first question and reused by later ones, so a queue of many files
  // does not search the processes for each. It compares device and inode, so another name for the
  // same file is found too.
  const auto held = [&] {
    if (!index_) index_ = mapped_file_index::take();
    return index_->contains(st.st_dev, st.st_ino);
  };
  if (!held()) return false;
  if (!waited_for_file_) {
    // Once per run: a program that is just ending gets a moment.
    waited_for_file_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The second look needs a fresh index; the old one would give the same answer again.
    index_.reset();
    if (!held()) return false;
  }
  // Tells the UI which file is meant, before the queue later asks it to resolve the files in use.
  ui_->add_file_in_use(path.u16string());
  return true;
}

void action_run::forget_processes() { index_.reset(); }

HRESULT record_registry_key(install_journal& journal, HKEY root, std::u16string_view path) {
  // A missing key is made with its missing parents: the first of them is what rollback removes.
  std::u16string_view recorded = path;
  // Tries each parent from the top: for A\B\C with A present and B missing, A opens, A\B does not,
  // and A\B is recorded. When all parents open, the full path is recorded.
  for (std::size_t slash = 0; (slash = path.find(u'\\', slash)) != std::u16string_view::npos; ++slash) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, std::u16string(path.substr(0, slash)).c_str(), 0, KEY_READ, &key) != 0) {
      recorded = path.substr(0, slash);
      break;
    }
    RegCloseKey(key);
  }
  // Name and snapshot must both be of the recorded key, or a rollback would put contents under the
  // wrong one.
  return journal.record(undo_kind::registry_key, detail::journal_key_name(root, recorded),
                        detail::snapshot_key(root, recorded));
}

void action_queue::add_status(std::u16string text) {
  // Of two status texts in a row the first would be replaced before an action ran under it, so
  // just the last is kept.
  if (!actions_.empty() && actions_.back()->status_text()) actions_.pop_back();
  actions_.push_back(status_action(std::move(text)));
}

// Takes the actions from `first` on out of the queue and keeps their finishing steps for the
// commit. An action without such a step is dropped and will not run at all.
void action_queue::move_to_after_commit(std::size_t first) {
  for (std::size_t at = first; at < actions_.size(); ++at)
    if (auto step = actions_[at]->finishing_step()) after_commit_.push_back(std::move(*step));
  // The minimum matters when `first` lies beyond the end: resize would otherwise lengthen the list
  // with null pointers.
  actions_.resize(std::min(first, actions_.size()));
}

std::size_t action_queue::action_count() const {
  std::size_t n = 0;
  // Status texts are left out, in line with the index and position that execute counts.
  for (const auto& a : actions_) n += a->status_text() ? 0 : 1;
  return n;
}

HRESULT action_queue::execute(install_journal& journal, std::string& log, std::size_t fail_before,
                              setup_ui* ui) const {
  if (ui) ui->set_progress_range(int(action_count()));
  action_run run(ui);
  std::vector<install_action*> delayed;
  bool reboot = false;
  int position = 0;
  std::size_t index = 0;
  std::size_t prepared_until = 0;  // entries before this one had their chance to record ahead
  for (std::size_t at = 0; at < actions_.size(); ++at) {
    const auto& action = actions_[at];
    if (at >= prepared_until) {
      // A run of actions that record ahead shares one flush.
      std::size_t end = at, count = 0, next_index = index;
      // Looks ahead from the current action and lets up to 1024 record their steps. The flush
      // below comes before the first of them runs, so their records are written out before their
      // files move.
      for (; end < actions_.size() && count < 1024; ++end) {
        if (actions_[end]->status_text()) continue;
        // Stops at the action that is to fail, so neither it nor a later one records a step for
        // work that will not happen.
        if (next_index++ >= fail_before) break;
        const HRESULT hr = actions_[end]->prepare(journal);
        if (FAILED(hr)) return hr;
        // The first action that records nothing ends the batch, because it may change what later
        // ones would find. With remove, remove, copy, remove, the first two share a flush and the
        // last is prepared after the copy has run.
        if (hr != S_OK) break;
        ++count;
      }
      // At least one past the current entry, even if that one recorded nothing and `end` never
      // moved.
      prepared_until = std::max(end, at + 1);
      if (count > 0) {
        if (HRESULT hr = journal.flush(); FAILED(hr)) return hr;
      }
    }
    if (const std::u16string* text = action->status_text()) {
      if (ui) ui->set_action_status(*text);
      continue;
    }
    log += action->describe();
    HRESULT hr;
    // Counts actions from 0 without status texts: with fail_before 2, two actions run and the
    // third fails in place of running.
    if (index++ == fail_before) {
      hr = E_FAIL;
    } else if (const std::vector<undo_step>* own = action->point_of_no_return()) {
      // The journal gets what is needed to finish without this process: the marker's own steps,
      // those of the later actions, then the ones kept for after the commit. The later actions
      // still run in this loop.
      std::vector<undo_step> finishing = *own;
      for (std::size_t later = at + 1; later < actions_.size(); ++later)
        if (auto step = actions_[later]->finishing_step()) finishing.push_back(std::move(*step));
      finishing.insert(finishing.end(), after_commit_.begin(), after_commit_.end());
      hr = journal.finish_from_here(finishing);
    } else if (action->is_flush()) {
      // The line is ended before the retries write theirs, which is why a flush gets no line end
      // further down.
      log += "\r\n";
      hr = retry_delayed(delayed, journal, log, run, reboot);
      if (SUCCEEDED(hr)) hr = S_OK;
    } else {
      hr = run_guarded(*action, journal, run);
      if (hr == file_in_use && action->has_delayed_form()) {
        // The plain pointer stays valid because the queue owns its actions and does not change
        // during the run. For now the action counts as done, so the queue and the progress move
        // on.
        delayed.push_back(action.get());
        hr = S_OK;
      }
    }
    if (FAILED(hr)) {
      log += error_suffix(hr);
      return hr;
    }
    reboot = reboot || hr == 1;
    if (!action->is_flush()) log += "\r\n";
    // A false result is the user's wish to stop. It is asked after an action has finished, so none
    // is cut off halfway, and E_ABORT makes run_install_queue roll back.
    if (ui && !ui->set_progress(position)) {
      log += "*** User aborted\r\n";
      return E_ABORT;
    }
    ++position;
  }
  // Positions count from 0, so this last call reaches the range set at the start: three actions
  // report 0, 1, 2 and then 3.
  if (ui) ui->set_progress(position);
  // Actions delayed after the last flush are retried too: none may be left undone by a run that
  // succeeds.
  if (HRESULT hr = retry_delayed(delayed, journal, log, run, reboot); FAILED(hr)) return hr;
  // S_FALSE is still a success; it carries the wish for a restart up to the caller.
  return reboot ? S_FALSE : S_OK;
}

HRESULT run_install_queue(const action_queue& queue, const fs::path& journal_folder, std::string_view app_id,
                          std::string& log, std::size_t fail_before, std::vector<std::string>* created,
                          setup_ui* ui) {
  std::unique_ptr<install_journal> journal;
  // Nothing has been changed when the journal cannot be opened, so there is nothing to roll back.
  if (HRESULT hr = install_journal::begin(journal_folder, app_id, log, journal); FAILED(hr)) return hr;
  const HRESULT hr = queue.execute(*journal, log, fail_before, ui);
  if (SUCCEEDED(hr)) {
    if (created) *created = journal->created();
    const HRESULT committed = journal->commit(queue.after_commit(), log);
    // Returns the queue's result instead of the commit's, so that S_FALSE is not lost.
    if (SUCCEEDED(committed)) return hr;
    // A commit that fails is treated like a failed action: the changes are taken back and the
    // caller gets the commit's error.
    journal->rollback(log);
    return committed;
  }
  journal->rollback(log);
  return hr;
}

}  // namespace setup

namespace setup {

action_queue uninstall_queue(const std::vector<std::string>& created) {
  action_queue queue;
  // Goes backwards because folders were recorded before what was put in them; a folder has to be
  // empty before it can be removed.
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    struct stat st {};
    // What cannot be found any more needs no action.
    if (::lstat(it->c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Forced, so a folder that still holds other files is kept without failing the uninstall.
      queue.add(remove_directory_action(*it, true));
    } else {
      queue.add(remove_file_action(*it));
    }
  }
  return queue;
}

}  // namespace setup
