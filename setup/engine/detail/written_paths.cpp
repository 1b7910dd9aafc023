// Flushing what a run wrote.
#include "setup/engine/detail/written_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/base/unique_fd.hpp"
#include "setup/engine/file_io.hpp"

namespace setup::detail {
namespace {

std::string parent_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

HRESULT flush_one(const std::string& path, int flags) {
  tess::unique_fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags));
  if (!fd && errno == EACCES) {
    // A file its owner may not read: its file system is flushed through its folder.
    fd.reset(::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) return ::syncfs(fd.get()) == 0 ? S_OK : hresult_from_errno(errno);
  }
  if (!fd) return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? S_OK : hresult_from_errno(errno);
  return ::fsync(fd.get()) == 0 ? S_OK : hresult_from_errno(errno);
}

}  // namespace

void written_paths::add(undo_kind kind, const std::string& path, const std::string& aux) {
  switch (kind) {
    case undo_kind::remove_file:
      files_.insert(path);
      folders_.insert(parent_of(path));
      break;
    case undo_kind::restore_file:
      folders_.insert(parent_of(path));
      folders_.insert(parent_of(aux));
      break;
    case undo_kind::remove_folder:
    case undo_kind::make_folder:
      folders_.insert(parent_of(path));
      break;
    default:
      break;
  }
}

HRESULT written_paths::make_durable() const {
  HRESULT first = S_OK;
  if (files_.size() > max_files_one_by_one) {
    // Each file's own flush would commit the file system's journal once per file: the file
    // systems of the folders are flushed instead, each once.
    std::set<dev_t> done;
    for (const std::string& folder : folders_) {
      const tess::unique_fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat st {};
      if (!fd || ::fstat(fd.get(), &st) != 0 || !done.insert(st.st_dev).second) continue;
      if (::syncfs(fd.get()) != 0 && SUCCEEDED(first)) first = hresult_from_errno(errno);
    }
    return first;
  }
  for (const std::string& file : files_)
    if (const HRESULT hr = flush_one(file, 0); FAILED(hr) && SUCCEEDED(first)) first = hr;
  for (const std::string& folder : folders_)
    if (const HRESULT hr = flush_one(folder, O_DIRECTORY); FAILED(hr) && SUCCEEDED(first)) first = hr;
  return first;
}

}  // namespace setup::detail
