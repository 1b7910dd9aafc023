/*
 * Replaces a file's contents by writing a temporary file in the same folder, flushing it and
 * renaming it over the target, so a reader opening the path finds the old contents or the new, not
 * a mixture. A separate sweep removes temporaries left by interrupted writes. Both sides rely on
 * the same name pattern, and on a file lock that tells a write in progress from a leftover. A
 * process-wide hook can make each step fail with a chosen errno.
 */
#include "platform/base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <string>

#include "platform/base/unique_fd.hpp"

namespace tess {
namespace {

struct fault_hook {
  std::mutex mutex;
  std::function<int(atomic_write_step)> fault;
};

fault_hook& hook() {
  static fault_hook h;
  return h;
}

// Zero means carry on; another value is treated as the errno of that step. The hook runs with the
// mutex held, so it must not start an atomic write or create another fault scope, which would lock
// the same mutex again.
int injected(atomic_write_step step) {
  auto& h = hook();
  std::lock_guard lock(h.mutex);
  return h.fault ? h.fault(step) : 0;
}

std::error_code from_errno(int err) { return {err, std::generic_category()}; }

constexpr std::string_view temp_infix = ".tmp-";
// Shared by the name generator and the sweep. Two digits come from each random byte, so it must
// stay even.
constexpr std::size_t suffix_digits = 12;

// ".<name>.tmp-" : the start of the temporary names of writes to `path`.
std::string temp_prefix(const std::filesystem::path& path) {
  std::string name = ".";
  name += path.filename().string();
  name += temp_infix;
  return name;
}

std::string random_suffix() {
  unsigned char bytes[suffix_digits / 2];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Used when the system call fails or returns too few bytes; all bytes are then drawn again.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    // High half first: byte 0xAF becomes "af".
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

// Removes the temporary file unless the write got through.
struct temp_file {
  std::string path;
  unique_fd fd;
  bool keep = false;
  ~temp_file() {
    // The descriptor is closed before the name is removed. An empty path means no file was
    // created, so there is nothing to unlink.
    fd.reset();
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

scoped_atomic_write_fault::scoped_atomic_write_fault(std::function<int(atomic_write_step)> fault) {
  std::lock_guard lock(hook().mutex);
  hook().fault = std::move(fault);
}

scoped_atomic_write_fault::~scoped_atomic_write_fault() {
  std::lock_guard lock(hook().mutex);
  // Clears the hook rather than restoring an earlier one, so scopes do not nest.
  hook().fault = nullptr;
}

std::error_code write_file_atomically(const std::filesystem::path& path,
                                      std::span<const std::byte> contents) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  temp_file temp;
  if (int err = injected(atomic_write_step::create)) return from_errno(err);
  for (int attempt = 0; !temp.fd; ++attempt) {
    std::string name = temp_prefix(path);
    name += random_suffix();
    // The temporary sits beside the target because rename cannot cross file systems.
    temp.path = (folder / name).string();
    // O_EXCL refuses an existing name, so a collision cannot overwrite another writer's file.
    temp.fd.reset(::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!temp.fd) {
      const int err = errno;
      // Forgets the name so the destructor does not delete a file this call did not create. Only a
      // collision is retried, up to 17 attempts in all; errno was saved first because later calls
      // may change it.
      temp.path.clear();
      if (err != EEXIST || attempt == 16) return from_errno(err);
    }
  }
  // Held until the file is closed, so a cleaner never takes a live write for a stale one.
  ::flock(temp.fd.get(), LOCK_EX | LOCK_NB);
  struct stat old {};
  // Carries over the permissions of an existing regular file, which the rename would otherwise
  // replace with the defaults. lstat looks at a symbolic link itself, so a link's target lends no
  // mode.
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(temp.fd.get(), old.st_mode & 07777);

  if (int err = injected(atomic_write_step::write)) return from_errno(err);
  const std::byte* p = contents.data();
  std::size_t left = contents.size();
  // write may accept only part of the data, so the loop advances by what was taken and retries
  // after a signal.
  while (left > 0) {
    const ssize_t n = ::write(temp.fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return from_errno(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (int err = injected(atomic_write_step::flush)) return from_errno(err);
  // The data must reach the disk before the rename; otherwise a crash could leave the target name
  // on an incomplete file.
  if (::fsync(temp.fd.get()) != 0) return from_errno(errno);
  if (!temp.fd.close()) return from_errno(errno);

  if (int err = injected(atomic_write_step::rename)) return from_errno(err);
  if (::rename(temp.path.c_str(), path.c_str()) != 0) return from_errno(errno);
  // The temporary name no longer exists, so the destructor has nothing to remove.
  temp.keep = true;
  // Make the rename itself durable; the new contents are already safe, so a failure here is not
  // reported as a failed write.
  const unique_fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return {};
}

std::size_t remove_stale_temporary_files(const std::filesystem::path& path, std::chrono::seconds min_age) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string prefix = temp_prefix(path);
  const auto newest = std::filesystem::file_time_type::clock::now() - min_age;
  std::size_t removed = 0;
  std::error_code ec;
  // A folder that cannot be opened gives an empty range, and the result is zero.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // The exact length and hex-only tail keep the sweep away from files that merely share the
    // prefix.
    if (name.size() != prefix.size() + suffix_digits || name.compare(0, prefix.size(), prefix) != 0 ||
        name.find_first_not_of("0123456789abcdef", prefix.size()) != std::string::npos)
      continue;
    std::error_code entry_ec;
    if (!entry.is_regular_file(entry_ec) || entry.last_write_time(entry_ec) > newest || entry_ec) continue;
    const unique_fd fd(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) continue;
    // A failed lock means a writer still holds the file, so it is left alone and not counted.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  return write_file_atomically(path, std::as_bytes(std::span(contents.data(), contents.size())));
}

}  // namespace tess
