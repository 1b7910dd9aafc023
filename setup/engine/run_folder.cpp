// Run folders locked with flock on the folder itself.
#include "setup/engine/run_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>

#include "platform/base/guid.hpp"
#include "platform/base/private_folder.hpp"
#include "platform/base/unique_fd.hpp"
#include "quarn/error.hpp"
#include "setup/engine/file_io.hpp"
#include "setup/engine/program_folder.hpp"

namespace fs = std::filesystem;

namespace setup {
namespace {

// A fresh random GUID (version 4); failure to get randomness is an error, never a fixed GUID.
GUID new_guid() {
  GUID g;
  auto* bytes = reinterpret_cast<unsigned char*>(&g);
  if (::getrandom(bytes, sizeof g, 0) != ssize_t(sizeof g))
    quarn::details::throw_hresult(hresult_from_errno(errno));
  // Sets the version and variant bits over the random ones: Data3 0xABCD becomes 0x4BCD, Data4[0]
  // 0xFF becomes 0xBF.
  g.Data3 = std::uint16_t((g.Data3 & 0x0FFF) | 0x4000);
  g.Data4[0] = std::uint8_t((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

int open_folder(const fs::path& path) {
  // Refuses a symbolic link as the last component. Close-on-exec matters because a flock lock
  // lasts while any copy of the descriptor is open, including one inherited by a started program.
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

run_folder::run_folder(run_folder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}

run_folder& run_folder::operator=(run_folder&& other) noexcept {
  if (this != &other) {
    // The folder held so far is deleted before the other is taken over; other's path is then
    // emptied, so its destructor deletes nothing.
    remove();
    path_ = std::exchange(other.path_, {});
    lock_ = std::move(other.lock_);
  }
  return *this;
}

run_folder::~run_folder() { remove(); }

run_folder run_folder::make(use purpose) {
  std::function<bool(const fs::path&)> serves;
  if (purpose == use::programs)
    serves = [](const fs::path& folder) { return program_folder_fault(folder).empty(); };
  if (serves && std::ranges::none_of(tess::private_temp_folder_candidates(), serves))
    quarn::details::throw_hresult(hresult_from_errno(ENOEXEC));
  std::error_code ec;
  fs::path parent = tess::private_temp_folder(ec, serves);
  if (ec) quarn::details::throw_hresult(hresult_from_errno(ec.value()));
  remove_abandoned_run_folders(parent);
  // Made and locked under a name the clean-up passes over, then given its run folder name.
  const std::string name = format_guid(new_guid());
  // Under its final name from the start, the folder could be locked and deleted by another run's
  // clean-up between mkdir and flock.
  fs::path making = parent / ("." + name);
  int made = ::mkdir(making.c_str(), 0700);
  if (made != 0 && errno == ENOENT) {
    // The run that ended last removed the empty parent meanwhile.
    parent = tess::private_temp_folder(ec, serves);
    if (ec) quarn::details::throw_hresult(hresult_from_errno(ec.value()));
    making = parent / ("." + name);
    made = ::mkdir(making.c_str(), 0700);
  }
  if (made != 0) quarn::details::throw_hresult(hresult_from_errno(errno));
  run_folder folder;
  // Set before the lock and the rename, so that when either fails the destructor deletes the
  // half-made folder.
  folder.path_ = making;
  folder.lock_.reset(open_folder(making));
  if (!folder.lock_ || ::flock(folder.lock_.get(), LOCK_EX) != 0 ||
      ::rename(making.c_str(), (parent / name).c_str()) != 0)
    quarn::details::throw_hresult(hresult_from_errno(errno));
  folder.path_ = parent / name;
  return folder;
}

void run_folder::remove() {
  if (!path_.empty()) {
    std::error_code ec;
    // Deleted while the lock is still held, so another run's clean-up leaves the folder alone
    // meanwhile; errors are ignored.
    fs::remove_all(path_, ec);
    path_.clear();
  }
  lock_.reset();
}

void run_folder::release() {
  // An empty path makes remove skip the deletion and only drop the lock.
  path_.clear();
  remove();
}

// Marks this process's open descriptors of the folder close-on-exec: they keep the lock while they
// stay open here, but programs started later do not receive them.
void keep_inherited_lock(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_error;
    // Compared with the link's target as a path, so folder must be absolute and free of symbolic
    // links to match.
    if (fs::read_symlink(entry.path(), link_error) != folder || link_error) continue;
    ::fcntl(std::atoi(entry.path().filename().c_str()), F_SETFD, FD_CLOEXEC);
  }
}

void remove_abandoned_run_folders(const fs::path& parent) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(parent, ec)) {
    const std::string name = entry.path().filename().string();
    if (!parse_guid(std::string_view(name))) continue;
    const tess::unique_fd fd(open_folder(entry.path()));
    // A plain file or symbolic link with a GUID name fails to open as a folder and is left alone.
    if (!fd) continue;
    // A lock nobody else holds: the run that made the folder is gone.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
}

}  // namespace setup
