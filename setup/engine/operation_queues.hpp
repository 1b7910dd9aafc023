// The queue of one operation (install, upgrade, change of features, uninstall): which actions,
// in which order, from the package's components and features; and the record of the folders
// setup made, which alone an uninstall removes.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "platform/base/hresult.hpp"
#include "setup/engine/install_actions.hpp"

namespace setup {

class package;

// The folders setup made for a product, kept beside its journal.
class owned_folders {
 public:
  static owned_folders read(const std::filesystem::path& journal_folder, std::string_view app_id);
  bool contains(const std::filesystem::path& folder) const;
  const std::set<std::string>& folders() const { return folders_; }
  void add(const std::string& folder) { folders_.insert(folder); }
  // Writes the record (only the folders that still exist; those at or above the journal folder
  // only beside others; none left removes it) as a step of the run, so that it is part of what
  // the run commits or rolls back.
  HRESULT write(const std::filesystem::path& journal_folder, std::string_view app_id,
                install_journal& journal) const;
  // The same without a journal, for the folders a run removes after its commit (a record that
  // already says so is left as it is).
  HRESULT update(const std::filesystem::path& journal_folder, std::string_view app_id) const;

 private:
  // The record's contents: each folder that still exists, ended by a NUL; empty for none.
  std::string record_text(const std::filesystem::path& journal_folder) const;

  std::set<std::string> folders_;
};

// Rolls back, or finishes, the interrupted run of `app_id` in `journal_folder` as recover_install
// does; then the record of setup's folders holds those of them that are left, as a clean run
// leaves it (an uninstall finished here: the folders a user's file kept).
HRESULT recover_install_keeping_record(const std::filesystem::path& journal_folder, std::string_view app_id,
                                       std::string& log);

// Rolls back the interrupted runs of `app_id` that this process may roll back, before anything
// reads what is installed: the user's, and the machine's when its journal opens. A run still
// holding its journal, or a rollback that stays incomplete, is left to the engine, which tries
// again before it changes anything. What was restored is appended to `log`. The text of a
// journal of the user's that is refused (refused_journal_text), else empty.
std::u16string recover_interrupted_runs(std::string_view app_id, std::string& log);

// Builds the queue of the package's operation (its command line's). The package must be
// prepared (`prepare_operation`). E_INVALIDARG for an operation without a queue.
HRESULT build_operation_queue(package& pkg, const owned_folders& owned, action_queue& queue);

// The setup files copied into "$(INSTALLDIR)Setup/", in order.
inline constexpr const char* setup_file_names[] = {"config.ini", "icon.png", "setup"};

}  // namespace setup
