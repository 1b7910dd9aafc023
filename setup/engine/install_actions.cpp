// Install actions: what each changes and the journal step recorded before it.
#include "setup/engine/install_actions.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

#include "setup/engine/detail/journal_file.hpp"
#include "setup/engine/file_io.hpp"

namespace fs = std::filesystem;

namespace setup {
namespace {

bool exists_no_follow(const fs::path& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

class create_directory final : public install_action {
 public:
  explicit create_directory(fs::path path) : path_(std::move(path)) {}
  HRESULT execute(install_journal& journal) override {
    struct stat st {};
    if (exists_no_follow(path_, st)) return S_ISDIR(st.st_mode) ? S_OK : HRESULT_FROM_WIN32(183);
    if (HRESULT hr = journal.record(undo_kind::remove_folder, path_.string()); FAILED(hr)) return hr;
    if (::mkdir(path_.c_str(), 0755) != 0 && errno != EEXIST) return hresult_from_errno(errno);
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
    if (!S_ISDIR(st.st_mode)) return force_ ? S_OK : HRESULT_FROM_WIN32(267);  // ERROR_DIRECTORY
    if (HRESULT hr = journal.record(undo_kind::make_folder, path_.string()); FAILED(hr)) return hr;
    if (::rmdir(path_.c_str()) != 0) return force_ ? S_OK : hresult_from_errno(errno);
    return S_OK;
  }
  std::string describe() const override {
    return "Removing directory " + path_.string() + ", recurse=0, freeup=0, force=" + (force_ ? "1" : "0");
  }

 private:
  fs::path path_;
  bool force_;
};

// Moves an existing file at `path` into the backups, the restore step first.
HRESULT move_aside(install_journal& journal, const fs::path& path, bool& moved) {
  moved = false;
  struct stat st {};
  if (!exists_no_follow(path, st)) return errno == ENOENT ? S_OK : hresult_from_errno(errno);
  if (S_ISDIR(st.st_mode)) return E_ACCESSDENIED;
  const fs::path backup = journal.next_backup_name();
  if (HRESULT hr = journal.record(undo_kind::restore_file, path.string(), backup.string()); FAILED(hr))
    return hr;
  if (HRESULT hr = detail::move_file(path.string(), backup.string()); FAILED(hr)) return hr;
  moved = true;
  return S_OK;
}

class copy_file final : public install_action {
 public:
  copy_file(fs::path source, fs::path target) : source_(std::move(source)), target_(std::move(target)) {}
  HRESULT execute(install_journal& journal) override {
    bool moved = false;
    if (HRESULT hr = move_aside(journal, target_, moved); FAILED(hr)) return hr;
    // The temporary name is only ever removed by rollback when this run could have made it.
    const fs::path temp = target_.parent_path() / ("." + target_.filename().string() + ".tess-new");
    struct stat st {};
    if (exists_no_follow(temp, st)) return HRESULT_FROM_WIN32(183);
    if (HRESULT hr = journal.record(undo_kind::remove_file, target_.string(), temp.string()); FAILED(hr))
      return hr;
    if (HRESULT hr = detail::copy_file_exclusive(source_.string(), temp.string(), false); FAILED(hr))
      return hr;
    if (::rename(temp.c_str(), target_.c_str()) != 0) {
      const int err = errno;
      ::unlink(temp.c_str());
      return hresult_from_errno(err);
    }
    return S_OK;
  }
  std::string describe() const override {
    return "Copy file " + source_.string() + " => " + target_.string();
  }

 private:
  fs::path source_;
  fs::path target_;
};

class remove_file final : public install_action {
 public:
  explicit remove_file(fs::path path) : path_(std::move(path)) {}
  HRESULT execute(install_journal& journal) override {
    bool moved = false;
    return move_aside(journal, path_, moved);
  }
  std::string describe() const override { return "Remove file " + path_.string(); }

 private:
  fs::path path_;
};

bool is_denied_folder(const fs::path& path) {
  std::vector<fs::path> denied = {"/", "/usr", "/usr/local", "/opt", "/var", "/etc", "/home"};
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') {
    denied.emplace_back(home);
    for (const char* sub : {".local", ".local/share", ".local/state", ".config", ".cache",
                            ".local/share/applications", "Desktop", "Documents"}) {
      denied.push_back(fs::path(home) / sub);
    }
  }
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/') {
      denied.emplace_back(value);
      if (std::string_view(name) == "XDG_DATA_HOME") denied.push_back(fs::path(value) / "applications");
    }
  }
  const fs::path normal = path.lexically_normal();
  for (const fs::path& folder : denied) {
    if (normal == folder.lexically_normal() || normal == folder.lexically_normal() / "") return true;
  }
  return false;
}

class remove_tree final : public install_action {
 public:
  explicit remove_tree(fs::path path) : path_(std::move(path)) {}
  HRESULT execute(install_journal& journal) override {
    if (!path_.is_absolute() || is_denied_folder(path_)) return E_ACCESSDENIED;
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
    if (::rename(path_.c_str(), backup.c_str()) != 0) return hresult_from_errno(errno);
    return S_OK;
  }
  std::string describe() const override {
    return "Removing directory " + path_.string() + ", recurse=1, freeup=0, force=1";
  }

 private:
  fs::path path_;
};

std::string error_suffix(HRESULT hr) {
  char text[48];
  std::snprintf(text, sizeof text, "\r\n\t>>> Error: {0x%08X}\r\n", static_cast<unsigned>(hr));
  return text;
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
std::unique_ptr<install_action> remove_file_action(fs::path path) {
  return std::make_unique<remove_file>(std::move(path));
}

HRESULT action_queue::execute(install_journal& journal, std::string& log, std::size_t fail_before) const {
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    log += actions_[i]->describe();
    HRESULT hr;
    if (i == fail_before) {
      hr = E_FAIL;
    } else {
      // Anything thrown is a failure of this action like any other, so the run still rolls back.
      try {
        hr = actions_[i]->execute(journal);
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
      } catch (...) {
        hr = E_FAIL;
      }
    }
    if (FAILED(hr)) {
      log += error_suffix(hr);
      return hr;
    }
    log += "\r\n";
  }
  return S_OK;
}

HRESULT run_install_queue(const action_queue& queue, const fs::path& journal_folder, std::string_view app_id,
                          std::string& log, std::size_t fail_before, std::vector<std::string>* created) {
  std::unique_ptr<install_journal> journal;
  if (HRESULT hr = install_journal::begin(journal_folder, app_id, log, journal); FAILED(hr)) return hr;
  const HRESULT hr = queue.execute(*journal, log, fail_before);
  if (SUCCEEDED(hr)) {
    if (created) *created = journal->created();
    return journal->commit();
  }
  journal->rollback(log);
  return hr;
}

}  // namespace setup

namespace setup {

action_queue uninstall_queue(const std::vector<std::string>& created) {
  action_queue queue;
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    struct stat st {};
    if (::lstat(it->c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      queue.add(remove_directory_action(*it, true));
    } else {
      queue.add(remove_file_action(*it));
    }
  }
  return queue;
}

}  // namespace setup
