// The write-ahead journal: records, their durability, rollback and recovery.
#include "setup/engine/install_journal.hpp"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/base/private_folder.hpp"
#include "platform/base/test_switches.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "platform/registry/hive_location.hpp"
#include "platform/shell/known_folders.hpp"
#include "setup/engine/detail/journal_file.hpp"
#include "setup/engine/detail/registry_snapshot.hpp"
#include "setup/engine/detail/written_paths.hpp"
#include "setup/engine/file_io.hpp"
#include "setup/engine/message_box.hpp"
#include "setup/engine/self_registration.hpp"

namespace fs = std::filesystem;

namespace setup {
namespace {

constexpr HRESULT busy = HRESULT_FROM_WIN32(170);  // ERROR_BUSY

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
         name.size() <= 200;
}

HRESULT sync_folder(const fs::path& folder) {
  const tess::unique_fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return hresult_from_errno(errno);
  return ::fsync(fd.get()) == 0 ? S_OK : hresult_from_errno(errno);
}

// Test runs (the test switch) end the process at the n-th point where the run's state is on disk
// (TESS_SETUP_KILL_AT=n, from 1), or just before the commit point (TESS_SETUP_KILL_AT=commit), to
// show that the next run recovers from each of them. "n:user" kills the parent instead (the
// user's side of an elevated worker), "n:interrupt" and "n:terminate" send SIGINT or SIGTERM to
// the process group, as a terminal or a session does; the run goes on. "n:stop" stops the process
// group there (SIGSTOP), a run that is still going while others start.
void kill_point(bool before_commit = false) {
  static const std::optional<std::string> kill_at = tess::test_switch("TESS_SETUP_KILL_AT");
  static const char* const at = kill_at ? kill_at->c_str() : nullptr;
  static char* whom = nullptr;
  static const long nth = at ? std::strtol(at, &whom, 10) : 0L;
  static std::atomic<long> reached{0};
  if (before_commit && at && std::strcmp(at, "commit") == 0) ::raise(SIGKILL);
  if (nth <= 0 || ++reached != nth) return;
  if (std::strcmp(whom, ":user") == 0)
    ::kill(::getppid(), SIGKILL);
  else if (std::strcmp(whom, ":interrupt") == 0)
    ::kill(0, SIGINT);
  else if (std::strcmp(whom, ":terminate") == 0)
    ::kill(0, SIGTERM);
  else if (std::strcmp(whom, ":stop") == 0)
    ::kill(0, SIGSTOP);
  else
    ::raise(SIGKILL);
}

int remove_entry(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_DP) {
    ::rmdir(path);
  } else if (S_ISDIR(st->st_mode)) {
    // FTW_D: a folder of another file system (a mount point); left where it is.
  } else {
    ::unlink(path);
  }
  return 0;
}

// Removes the backups without following links or entering other file systems.
void remove_backups(const fs::path& backups) {
  ::nftw(backups.c_str(), remove_entry, 16, FTW_PHYS | FTW_MOUNT | FTW_DEPTH);
}

// Undoes one step; steps are safe to repeat.
HRESULT undo(const undo_step& step, std::string& log) {
  switch (step.kind) {
    case undo_kind::remove_file:
      if (!step.aux.empty() && ::unlink(step.aux.c_str()) != 0 && errno != ENOENT)
        return hresult_from_errno(errno);
      if (::unlink(step.path.c_str()) != 0) {
        if (errno == ENOENT) return S_OK;
        return hresult_from_errno(errno);
      }
      log += "Removed " + step.path + "\r\n";
      return S_OK;
    case undo_kind::remove_folder:
      if (::rmdir(step.path.c_str()) == 0) {
        log += "Removed folder " + step.path + "\r\n";
      } else if (errno == ENOTEMPTY || errno == EEXIST) {
        log += "Kept folder " + step.path + " (not empty)\r\n";
      } else if (errno != ENOENT) {
        return hresult_from_errno(errno);
      }
      return S_OK;
    case undo_kind::restore_file: {
      struct stat st {};
      if (::lstat(step.aux.c_str(), &st) != 0) return errno == ENOENT ? S_OK : hresult_from_errno(errno);
      const HRESULT hr = detail::move_file(step.aux, step.path);
      if (SUCCEEDED(hr)) log += "Restored " + step.path + "\r\n";
      return hr;
    }
    case undo_kind::registry_key:
      if (HRESULT hr = detail::restore_key(step.path, step.aux); FAILED(hr)) return hr;
      log +=
          (step.aux == detail::absent_key_snapshot() ? "Removed key " : "Restored key ") + step.path + "\r\n";
      return S_OK;
    case undo_kind::registry_value:
      if (HRESULT hr = detail::restore_value(step.path, step.aux); FAILED(hr)) return hr;
      log += "Restored a value of " + step.path + "\r\n";
      return S_OK;
    case undo_kind::make_folder:
      if (::mkdir(step.path.c_str(), 0755) != 0 && errno != EEXIST) return hresult_from_errno(errno);
      log += "Restored folder " + step.path + "\r\n";
      return S_OK;
    case undo_kind::self_register: {
      // The module's own answer cannot be improved by calling it again: it is logged, not retried.
      const HRESULT hr = undo_self_registration(step.path, step.aux);
      char result[16];
      std::snprintf(result, sizeof result, "0x%08X", static_cast<unsigned>(hr));
      log += "Called back self-registration of " + step.path + " (" + result + ")\r\n";
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

// What taking `step` does, for messages.
std::string describe(const undo_step& step) {
  switch (step.kind) {
    case undo_kind::remove_file:
      return "removing " + step.path;
    case undo_kind::remove_folder:
      return "removing the folder " + step.path;
    case undo_kind::restore_file:
      return "restoring " + step.path;
    case undo_kind::make_folder:
      return "making the folder " + step.path;
    case undo_kind::registry_key:
      return (step.aux == detail::absent_key_snapshot() ? "removing the key " : "restoring the key ") +
             step.path;
    case undo_kind::registry_value:
      return "restoring a value of " + step.path;
    case undo_kind::self_register:
      return "calling back the self-registration of " + step.path;
  }
  return step.path;
}

// Takes every step of the journal open on `fd` (locked by the caller) not yet taken, newest
// first, marking each as taken so that an interrupted rollback never repeats one. A step that
// fails is logged with `failed` and its reason and returned (what it does in `failed_step`): it
// and the older steps stay for the next run, as when the run is killed there, so that nothing
// is left that only a step taken out of order would leave (an entry whose program is gone).
HRESULT take_open_steps(int fd, std::string& log, const char* failed, std::string* failed_step = nullptr) {
  detail::journal_contents contents;
  if (HRESULT hr = detail::read_journal(fd, contents); FAILED(hr)) return hr;
  std::set<std::uint64_t> undone(contents.undone.begin(), contents.undone.end());
  HRESULT first_failure = S_OK;
  detail::written_paths written;
  bool unflushed = false;
  for (std::size_t i = contents.steps.size(); i-- > 0;) {
    if (undone.count(i)) continue;
    // Removing what the run made is repeatable until something is put back: the marks of those
    // removals are flushed together before the first step that restores.
    const bool removal = contents.steps[i].kind == undo_kind::remove_file ||
                         contents.steps[i].kind == undo_kind::remove_folder;
    if (!removal && unflushed) {
      if (::fdatasync(fd) != 0 && SUCCEEDED(first_failure)) first_failure = hresult_from_errno(errno);
      unflushed = false;
    }
    const HRESULT hr = undo(contents.steps[i], log);
    if (FAILED(hr)) {
      log += failed + contents.steps[i].path + ": " + tess::utf16_to_utf8(failure_text(hr)) + "\r\n";
      if (SUCCEEDED(first_failure)) {
        first_failure = hr;
        if (failed_step) *failed_step = describe(contents.steps[i]);
      }
      break;
    }
    written.add(contents.steps[i].kind, contents.steps[i].path, contents.steps[i].aux);
    if (HRESULT mark = detail::append_undone(fd, i, !removal); FAILED(mark) && SUCCEEDED(first_failure))
      first_failure = mark;
    unflushed = unflushed || removal;
  }
  // What was put back must be on disk before the journal that could put it back again goes.
  if (SUCCEEDED(first_failure)) first_failure = written.make_durable();
  return first_failure;
}

// The mark of a live run beside a journal that other users may look for: the run holds a shared
// lock of it while it lives, so that they can tell a run going on from an unfinished one.
fs::path running_mark(const fs::path& journal) { return fs::path(journal).replace_extension(".running"); }

// Rolls back the journal open on `fd` (locked by the caller); an incomplete rollback keeps it.
HRESULT roll_back_file(int fd, const fs::path& file, const fs::path& backups, std::string& log) {
  if (HRESULT hr = take_open_steps(fd, log, "Could not undo a step for "); FAILED(hr)) {
    log += "*** Rollback incomplete\r\n";
    return hr;
  }
  ::unlink(running_mark(file).c_str());
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return hresult_from_errno(errno);
  sync_folder(file.parent_path());
  remove_backups(backups);
  return S_OK;
}

// The journal folder's lock, held while a run sets up its journal and backups and while the
// leftovers of a committed run are removed, so that neither happens during the other.
tess::unique_fd lock_folder(const fs::path& folder) {
  tess::unique_fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd)
    while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  return fd;
}

bool present(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

fs::path journal_file(const fs::path& folder, std::string_view app_id) {
  return folder / (std::string(app_id) + ".journal");
}
fs::path backup_folder(const fs::path& folder, std::string_view app_id) {
  return folder / (std::string(app_id) + ".backup");
}

// Whether what `fd` is open on is this user's and nobody else may write it: a journal, its
// backups and their folder are taken only then, never what another user could have written.
bool own_alone(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

HRESULT refuse_foreign_run(const fs::path& folder, std::string& log) {
  log += "*** The journal folder " + folder.string() +
         " or its files are not this user's alone: no journal there is replayed or written\r\n";
  return E_ACCESSDENIED;
}

}  // namespace

std::u16string refused_journal_text(const fs::path& folder, std::string_view app_id) {
  const struct {
    fs::path path;
    bool follow;
    const char16_t* what;
  } items[] = {{folder, true, u"the folder of its journal"},
               {journal_file(folder, app_id), false, u"its journal"},
               {backup_folder(folder, app_id), false, u"the folder of its backups"}};
  for (const auto& item : items) {
    struct stat st {};
    if ((item.follow ? ::stat(item.path.c_str(), &st) : ::lstat(item.path.c_str(), &st)) != 0) continue;
    const std::u16string place = std::u16string(item.what) + u" \"" + item.path.u16string() + u"\" ";
    std::u16string text = u"Setup cannot finish an interrupted run: " + place;
    if (st.st_uid != ::geteuid())
      return text + u"belongs to another user (user id " + tess::utf8_to_utf16(std::to_string(st.st_uid)) +
             u"), so Setup does not trust it. If you trust it, have it given to you (as root: chown " +
             tess::utf8_to_utf16(std::to_string(::geteuid())) + u" \"" + item.path.u16string() +
             u"\") and run Setup again.";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
      return text + u"may be written by other users (its mode is " + tess::utf8_to_utf16(mode) +
             u"), so Setup does not trust it. If nobody else has changed it, make it yours alone (chmod go-w "
             u"\"" +
             item.path.u16string() + u"\") and run Setup again.";
    }
  }
  return {};
}

HRESULT recover_install(const fs::path& folder, std::string_view app_id, std::string& log) {
  if (!plain_name(app_id)) return E_INVALIDARG;
  const fs::path file = journal_file(folder, app_id);
  const tess::unique_fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return errno == ENOENT ? S_FALSE : hresult_from_errno(errno);
  const tess::unique_fd fd(::openat(dir.get(), file.filename().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!fd && errno != ENOENT) return hresult_from_errno(errno);
  const fs::path backups = backup_folder(folder, app_id);
  const tess::unique_fd backups_fd(
      ::openat(dir.get(), backups.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const bool own = own_alone(dir.get()) && (!backups_fd || own_alone(backups_fd.get()));
  if (!fd) {
    // A run ended after its commit point and before its backups went: they go now, unless a
    // run has begun meanwhile; so does the mark of a run that ended before its journal began.
    if (present(backups) || present(running_mark(file))) {
      if (!own) return refuse_foreign_run(folder, log);
      const tess::unique_fd lock = lock_folder(folder);
      if (lock && !present(file)) {
        remove_backups(backups);
        ::unlink(running_mark(file).c_str());
      }
    }
    return S_FALSE;
  }
  if (!own || !own_alone(fd.get())) return refuse_foreign_run(folder, log);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return busy;
  // The file may have been committed (unlinked) between our open and our lock.
  struct stat opened {
  }, named{};
  if (::fstat(fd.get(), &opened) != 0 || ::lstat(file.c_str(), &named) != 0 ||
      opened.st_ino != named.st_ino || opened.st_dev != named.st_dev)
    return S_FALSE;
  log += "*** Rolling back an interrupted run of " + std::string(app_id) + "\r\n";
  return roll_back_file(fd.get(), file, backup_folder(folder, app_id), log);
}

HRESULT install_journal::begin(const fs::path& folder, std::string_view app_id, std::string& log,
                               std::unique_ptr<install_journal>& journal, unsigned folder_mode) {
  journal.reset();
  if (!plain_name(app_id)) return E_INVALIDARG;
  std::vector<std::string> missing;
  for (fs::path p = folder.lexically_normal(); !p.empty() && !present(p) && p != p.parent_path();
       p = p.parent_path())
    missing.insert(missing.begin(), p.string());
  if (missing.empty()) {
    // A folder that others could write before its mode is set here may hold their journal.
    const tess::unique_fd existing(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (existing && !own_alone(existing.get())) return refuse_foreign_run(folder, log);
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return hresult_from_errno(ec.value());
  ::chmod(folder.c_str(), folder_mode);
  if (HRESULT hr = recover_install(folder, app_id, log); FAILED(hr)) return hr;
  const tess::unique_fd lock = lock_folder(folder);
  if (!lock) return hresult_from_errno(errno);
  if (!own_alone(lock.get())) return refuse_foreign_run(folder, log);
  if (present(journal_file(folder, app_id))) return busy;  // another run began meanwhile

  std::unique_ptr<install_journal> made(new install_journal);
  made->written_ = std::make_unique<detail::written_paths>();
  made->made_folders_ = std::move(missing);
  made->file_ = journal_file(folder, app_id);
  made->backups_ = backup_folder(folder, app_id);
  remove_backups(made->backups_);
  if (::mkdir(made->backups_.c_str(), 0700) != 0) return hresult_from_errno(errno);
  if ((folder_mode & 0011) != 0) {
    // Advertised only while nobody else holds the mark exclusively: no other user can hold up
    // the run with it.
    const fs::path mark = running_mark(made->file_);
    ::unlink(mark.c_str());
    made->running_.reset(::open(mark.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (made->running_) ::fchmod(made->running_.get(), 0644);
    if (made->running_ && ::flock(made->running_.get(), LOCK_SH | LOCK_NB) != 0) made->running_.reset();
  }

  // Locked and headed under a temporary name, so nobody sees a journal without its owner.
  std::string temp = (folder / (std::string(app_id) + ".journal-XXXXXX")).string();
  made->fd_.reset(::mkostemp(temp.data(), O_CLOEXEC));
  if (!made->fd_) return hresult_from_errno(errno);
  ::flock(made->fd_.get(), LOCK_EX);
  const std::string owner = std::to_string(::getpid());
  HRESULT hr = detail::append_owner(made->fd_.get(), owner, tess::boot_id().value_or(""));
  if (SUCCEEDED(hr) && ::rename(temp.c_str(), made->file_.c_str()) != 0) hr = hresult_from_errno(errno);
  if (SUCCEEDED(hr)) hr = sync_folder(folder);
  if (FAILED(hr)) {
    ::unlink(temp.c_str());
    return hr;
  }
  journal = std::move(made);
  kill_point();
  return S_OK;
}

install_journal::~install_journal() = default;

HRESULT install_journal::record(undo_kind kind, std::string_view path, std::string_view aux) {
  if (finished_) return E_ILLEGAL_METHOD_CALL;
  undo_step step{kind, std::string(path), std::string(aux)};
  const HRESULT hr = detail::append_step(fd_.get(), step);
  if (FAILED(hr)) return hr;
  written_->add(step.kind, step.path, step.aux);
  if (kind == undo_kind::remove_file || kind == undo_kind::remove_folder)
    created_.push_back(std::move(step.path));
  kill_point();
  return hr;
}

HRESULT install_journal::record_ahead(undo_kind kind, std::string_view path, std::string_view aux) {
  if (finished_) return E_ILLEGAL_METHOD_CALL;
  undo_step step{kind, std::string(path), std::string(aux)};
  const HRESULT hr = detail::append_step(fd_.get(), step, false);
  if (SUCCEEDED(hr)) written_->add(step.kind, step.path, step.aux);
  return hr;
}

HRESULT install_journal::flush() {
  if (::fdatasync(fd_.get()) != 0) return hresult_from_errno(errno);
  kill_point();
  return S_OK;
}

HRESULT install_journal::keep_only(const std::vector<undo_step>& finishing) {
  detail::journal_contents contents;
  if (HRESULT hr = detail::read_journal(fd_.get(), contents); FAILED(hr)) return hr;
  for (std::uint64_t i = 0; i < contents.steps.size(); ++i)
    if (HRESULT hr = detail::append_undone(fd_.get(), i, false); FAILED(hr)) return hr;
  // Rolling back takes the newest first: the last finishing step is recorded first.
  for (auto it = finishing.rbegin(); it != finishing.rend(); ++it)
    if (HRESULT hr = detail::append_step(fd_.get(), *it, false); FAILED(hr)) return hr;
  return ::fdatasync(fd_.get()) == 0 ? S_OK : hresult_from_errno(errno);
}

HRESULT install_journal::finish_from_here(const std::vector<undo_step>& finishing) {
  if (finished_) return E_ILLEGAL_METHOD_CALL;
  // What the run wrote must be on disk before the steps that could undo it stop counting.
  if (HRESULT hr = written_->make_durable(); FAILED(hr)) return hr;
  if (HRESULT hr = keep_only(finishing); FAILED(hr)) return hr;
  past_no_return_ = true;
  kill_point();
  remove_backups(backups_);
  if (::mkdir(backups_.c_str(), 0700) != 0) return hresult_from_errno(errno);
  return S_OK;
}

fs::path install_journal::next_backup_name() { return backups_ / std::to_string(++backup_count_); }

HRESULT install_journal::rollback(std::string& log) {
  if (finished_) return E_ILLEGAL_METHOD_CALL;
  log += "*** Non-transaction rollback\r\n";
  const HRESULT hr = roll_back_file(fd_.get(), file_, backups_, log);
  if (SUCCEEDED(hr)) finished_ = true;
  return hr;
}

HRESULT install_journal::commit() {
  if (finished_) return E_ILLEGAL_METHOD_CALL;
  // What the run wrote must be on disk before the journal that could undo it goes.
  if (HRESULT hr = written_->make_durable(); FAILED(hr)) return hr;
  kill_point(true);
  ::unlink(running_mark(file_).c_str());
  if (::unlink(file_.c_str()) != 0) return hresult_from_errno(errno);
  finished_ = true;
  committed_ = true;
  sync_folder(file_.parent_path());
  kill_point();
  remove_backups(backups_);
  return S_OK;
}

HRESULT install_journal::commit(const std::vector<undo_step>& after_commit, std::string& log) {
  if (after_commit.empty()) return commit();
  if (finished_) return E_ILLEGAL_METHOD_CALL;
  if (HRESULT hr = written_->make_durable(); FAILED(hr)) return hr;
  kill_point(true);
  // The commit point: from here on the journal holds only the steps left, which the next run
  // takes when this one ends before them.
  if (HRESULT hr = keep_only(after_commit); FAILED(hr)) return hr;
  finished_ = true;
  committed_ = true;
  kill_point();
  // A step that fails leaves itself and the steps after it in the journal, as a run killed here
  // does: the next run takes them, in their order (the entry goes before what it starts).
  const HRESULT taken = take_open_steps(fd_.get(), log, "Could not finish a step for ", &unfinished_step_);
  if (FAILED(taken)) {
    remove_backups(backups_);
    return taken;
  }
  ::unlink(running_mark(file_).c_str());
  if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return hresult_from_errno(errno);
  sync_folder(file_.parent_path());
  remove_backups(backups_);
  return S_OK;
}

bool machine_run_going_on(std::string_view app_id) {
  if (!plain_name(app_id)) return false;
  const tess::unique_fd fd(::open(running_mark(journal_file(journal_folder(true), app_id)).c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0) return false;
  // Taken at once (and let go with the descriptor): nobody holds it, the run is gone.
  return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool machine_run_may_be_unfinished(std::string_view app_id) {
  if (!plain_name(app_id)) return false;
  const fs::path folder = journal_folder(true);
  for (const fs::path& left : {journal_file(folder, app_id), backup_folder(folder, app_id)}) {
    struct stat st {};
    if (::lstat(left.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return true;
  }
  return false;
}

fs::path journal_folder(bool machine) {
  if (machine) return tess::registry::machine_hive_path().parent_path().parent_path() / "setup";
  const auto state = tess::known_folder_path(tess::known_folder::state_home);
  if (!state) throw std::runtime_error("the user has no home folder");
  return *state / "tessaline" / "setup";
}

}  // namespace setup
