// Descriptor-based writing below a root folder.
#include "setup/engine/detail/dir_writer.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/unique_fd.hpp"
#include "setup/engine/file_io.hpp"

namespace setup::detail {
namespace {

constexpr HRESULT invalid_data = HRESULT_FROM_WIN32(13);
// Folders kept open at the most between two entries.
constexpr std::size_t max_open_folders = 256;

}  // namespace

dir_writer::~dir_writer() { close_folders(); }

void dir_writer::close_folders() { folders_.clear(); }

HRESULT dir_writer::open(const std::filesystem::path& root) {
  // All later work is relative to this descriptor, so renaming the root folder meanwhile does not
  // redirect it.
  root_.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  temp_prefix_ = ".tess-part-" + std::to_string(::getpid()) + "-";
  return !root_ ? hresult_from_errno(errno) : S_OK;
}

// Opens the parents first by calling itself, one component at a time. The descriptor returned
// belongs to folders_ or root_: callers must not close it, and it is valid only until
// close_folders. On -1, `hr` holds the reason.
int dir_writer::open_folder(std::string_view relative, HRESULT& hr) {
  if (relative.empty()) return root_.get();
  if (auto it = folders_.find(relative); it != folders_.end()) return it->second.get();
  const auto slash = relative.rfind('/');
  const int parent =
      open_folder(slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash), hr);
  if (parent < 0) return -1;
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  if (known_.contains(relative)) {
    // Made or opened before: only its descriptor was closed.
  } else if (::mkdirat(parent, name.c_str(), 0755) == 0) {
    // Only folders created here are recorded; one that already existed is used but left alone by
    // undo.
    made_.emplace_back(std::string(relative), true);
  } else if (errno != EEXIST) {
    hr = hresult_from_errno(errno);
    return -1;
  }
  // O_NOFOLLOW refuses a symbolic link in place of the folder, so an entry cannot lead out of the
  // root; that case is reported as invalid data.
  tess::unique_fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    hr = errno == ELOOP || errno == ENOTDIR ? invalid_data : hresult_from_errno(errno);
    return -1;
  }
  const int opened = fd.get();
  folders_.emplace(std::string(relative), std::move(fd));
  known_.emplace(relative);
  return opened;
}

HRESULT dir_writer::make_folder(std::string_view relative) {
  // Done before the walk and not within it, where it would close parents still in use. known_
  // survives, so folders are reopened without being made again.
  if (folders_.size() >= max_open_folders) close_folders();
  HRESULT hr = S_OK;
  return open_folder(relative, hr) < 0 ? hr : S_OK;
}

HRESULT dir_writer::write_file(std::string_view relative, std::uint64_t size, bool executable,
                               std::optional<std::int64_t> mtime,
                               const std::function<HRESULT(const sink&)>& produce) {
  const auto slash = relative.rfind('/');
  const std::string_view parent =
      slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  if (folders_.size() >= max_open_folders) close_folders();
  HRESULT hr = S_OK;
  const struct { int fd; } dir{open_folder(parent, hr)};
  if (dir.fd < 0) return hr;
  // The cut to 200 bytes leaves room for the prefix within the usual 255-byte limit for a file
  // name.
  const std::string temp = temp_prefix_ + name.substr(0, 200);
  const tess::unique_fd file(
      ::openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return hresult_from_errno(errno);
  std::uint64_t written = 0;
  hr = produce([&](const void* data, std::size_t n, std::uint64_t offset) -> HRESULT {
    // Compared by subtraction, so a huge `n` cannot wrap: with size 10 and offset 8, three bytes
    // are refused because only two are left.
    if (offset > size || n > size - offset) return invalid_data;
    const auto* p = static_cast<const char*>(data);
    // pwrite may take only part of the data, so the loop goes on from where it stopped.
    while (n > 0) {
      const ssize_t w = ::pwrite(file.get(), p, n, off_t(offset));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return hresult_from_errno(errno);
      p += w;
      n -= std::size_t(w);
      offset += std::uint64_t(w);
      written = std::max(written, offset);
    }
    return S_OK;
  });
  if (hr >= 0 && written != size) {
    // Sparse gaps are not part of 7z; a short entry is damaged.
    hr = invalid_data;
  }
  // Set explicitly because the umask does not affect fchmod; until here the file is readable by
  // its owner alone.
  if (hr >= 0 && ::fchmod(file.get(), executable ? 0755 : 0644) != 0) hr = hresult_from_errno(errno);
  if (hr >= 0 && mtime) {
    // The access time is left as it is, and a failure to set the time does not fail the entry.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(*mtime), 0}};
    ::futimens(file.get(), times);
  }
  // The final name appears only once the content is complete, and a file already there is an
  // error, not overwritten.
  if (hr >= 0 && ::renameat2(dir.fd, temp.c_str(), dir.fd, name.c_str(), RENAME_NOREPLACE) != 0)
    hr = hresult_from_errno(errno);
  if (hr < 0) {
    ::unlinkat(dir.fd, temp.c_str(), 0);
    return hr;
  }
  // Recorded only after the rename, so undo never deletes a file that was there before.
  made_.emplace_back(std::string(relative), false);
  return S_OK;
}

// Goes backwards, so that a folder's contents are removed before the folder itself. A folder that
// holds anything else is not empty and stays.
void dir_writer::undo() {
  close_folders();
  known_.clear();
  for (auto it = made_.rbegin(); it != made_.rend(); ++it)
    ::unlinkat(root_.get(), it->first.c_str(), it->second ? AT_REMOVEDIR : 0);
  made_.clear();
}

}  // namespace setup::detail
