// What a run changed on disk, made durable at once when the run ends: the data of the files it
// made and the entries of the folders it changed, and nothing else of the machine's disks.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "platform/base/hresult.hpp"
#include "setup/engine/install_journal.hpp"

namespace setup::detail {

class written_paths {
 public:
  // Notes what the step's change (or its undoing) writes. Registry steps write nothing here:
  // the registry makes each of its changes durable itself.
  void add(undo_kind kind, const std::string& path, const std::string& aux);
  // Flushes the files, then the folders (above `max_files_one_by_one` files: the file systems
  // that hold the folders, each once); a path that is gone by now is skipped. The first failure
  // is returned.
  HRESULT make_durable() const;

  static constexpr std::size_t max_files_one_by_one = 64;

 private:
  std::set<std::string> files_;
  std::set<std::string> folders_;
};

}  // namespace setup::detail
