// The folders a setup run unpacks into, "{GUID}" below the user's private temporary folder. The
// run holds a lock on its folder for as long as it uses it (a process it starts with the lock's
// descriptor holds it on), so the folders of runs that are gone, killed ones too, are told apart
// and removed by the next run.
#pragma once

#include <filesystem>

#include "platform/base/unique_fd.hpp"

namespace setup {

class run_folder {
 public:
  run_folder() = default;
  run_folder(run_folder&& other) noexcept;
  run_folder& operator=(run_folder&& other) noexcept;
  // Removes the folder.
  ~run_folder();

  enum class use { files, programs };
  // Removes the folders of runs that are gone, then makes a new folder (0700), locked, in the
  // first private temporary folder (see private_folder.hpp) that serves `use`: for programs, one
  // whose file system starts programs. Throws hresult_error on failure, with
  // hresult_from_errno(ENOEXEC) when no folder may start programs.
  static run_folder make(use purpose = use::files);

  const std::filesystem::path& path() const { return path_; }
  // The descriptor that holds the lock, for a process that takes the folder over.
  int lock_descriptor() const { return lock_.get(); }
  // Removes the folder and ends the lock.
  void remove();
  // Leaves the folder to the process that took the lock's descriptor over: closes this
  // process's descriptor only.
  void release();

 private:
  std::filesystem::path path_;
  tess::unique_fd lock_;
};

// In a process started with the lock of the run folder `folder`: keeps that descriptor from the
// processes this one starts, so that the lock ends with this process.
void keep_inherited_lock(const std::filesystem::path& folder);

// Removes the run folders below `parent` that no run holds.
void remove_abandoned_run_folders(const std::filesystem::path& parent);

}  // namespace setup
