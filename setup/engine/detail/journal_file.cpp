// Journal records and the file moves of rollback.
#include "setup/engine/detail/journal_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/unique_fd.hpp"
#include "setup/engine/file_io.hpp"

namespace setup::detail {
namespace {

constexpr std::uint8_t owner_kind = 0x81;
constexpr std::uint8_t undone_kind = 0x80;
// Caps a payload on both sides: append refuses anything larger, and read_journal takes a larger
// size field as the damaged end of the journal instead of believing it.
constexpr std::uint32_t max_record = 1 << 20;

std::uint64_t fnv1a(const char* data, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) {
    // Without the cast a byte above 0x7F would be sign-extended where char is signed and would
    // flip the upper bits of h as well.
    h ^= static_cast<unsigned char>(data[i]);
    h *= 0x100000001b3ull;
  }
  return h;
}

void put_u32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void put_text(std::string& out, std::string_view text) {
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// A write may take fewer bytes than asked, so the loop goes on from `done`. After a failure part
// of the bytes may already be in the file; for a journal record the checksum keeps that part from
// being read as a record.
HRESULT write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return hresult_from_errno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return S_OK;
}

HRESULT append(int fd, std::uint8_t kind, std::string_view path, std::string_view aux, bool flush = true) {
  // The payload adds 9 bytes to the texts (the kind byte and two u32 sizes), so the 16 held back
  // keep an accepted payload within the limit that read_journal applies.
  if (path.size() + aux.size() > max_record - 16) return E_INVALIDARG;
  std::string payload(1, static_cast<char>(kind));
  put_text(payload, path);
  put_text(payload, aux);
  std::string record;
  put_u32(record, static_cast<std::uint32_t>(payload.size()));
  const std::uint64_t sum = fnv1a(payload.data(), payload.size());
  record.append(reinterpret_cast<const char*>(&sum), 8);
  record += payload;
  // read_journal uses pread and leaves the file offset where it was, so without this seek a new
  // record could land on top of the oldest ones.
  if (::lseek(fd, 0, SEEK_END) < 0) return hresult_from_errno(errno);
  if (HRESULT hr = write_all(fd, record); FAILED(hr)) return hr;
  // The flush covers the whole file, so records appended earlier with `flush` off become durable
  // here too.
  if (flush && ::fdatasync(fd) != 0) return hresult_from_errno(errno);
  return S_OK;
}

// On false the size may already be cut off `in`, so the caller has to stop parsing there.
bool take_text(std::string_view& in, std::string& out) {
  std::uint32_t size;
  if (in.size() < 4) return false;
  std::memcpy(&size, in.data(), 4);
  in.remove_prefix(4);
  if (size > in.size()) return false;
  out.assign(in.substr(0, size));
  in.remove_prefix(size);
  return true;
}

}  // namespace

HRESULT append_owner(int fd, std::string_view pid, std::string_view boot_id) {
  return append(fd, owner_kind, pid, boot_id);
}

HRESULT append_step(int fd, const undo_step& step) {
  // Creations are intents: written at once (a killed process loses nothing it wrote) and made
  // durable by the next flushed record or the commit. What lost them could only leave a new file
  // behind; the steps that bring back the user's files and keys are flushed one by one.
  const bool creation = step.kind == undo_kind::remove_file || step.kind == undo_kind::remove_folder;
  return append(fd, static_cast<std::uint8_t>(step.kind), step.path, step.aux, !creation);
}

HRESULT append_step(int fd, const undo_step& step, bool flush) {
  return append(fd, static_cast<std::uint8_t>(step.kind), step.path, step.aux, flush);
}

HRESULT append_undone(int fd, std::uint64_t index, bool flush) {
  return append(fd, undone_kind, std::to_string(index), {}, flush);
}

// Damage is not an error: parsing ends at the first record that is short, fails its sum or has an
// unknown kind, and S_OK comes back with the records before it. Only a failed read fails the call.
HRESULT read_journal(int fd, journal_contents& contents) {
  contents = {};
  std::string bytes;
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return hresult_from_errno(errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  std::string_view in = bytes;
  while (in.size() >= 12) {
    std::uint32_t size;
    std::uint64_t sum;
    std::memcpy(&size, in.data(), 4);
    std::memcpy(&sum, in.data() + 4, 8);
    // A header that says 100 with 40 bytes behind it is a torn record. Size 0 must stop here too,
    // since payload[0] is read below.
    if (size == 0 || size > max_record || size > in.size() - 12) break;
    std::string_view payload = in.substr(12, size);
    if (fnv1a(payload.data(), payload.size()) != sum) break;
    in.remove_prefix(12 + size);
    const auto kind = static_cast<std::uint8_t>(payload[0]);
    payload.remove_prefix(1);
    std::string path, aux;
    if (!take_text(payload, path) || !take_text(payload, aux)) break;
    if (kind == owner_kind) {
      contents.owner_pid = path;
      contents.owner_boot_id = aux;
    } else if (kind == undone_kind) {
      // The index counts steps alone: after an owner record and two steps, the second step is 1.
      contents.undone.push_back(std::strtoull(path.c_str(), nullptr, 10));
    } else if (kind >= 1 && kind <= 7) {
      contents.steps.push_back(undo_step{static_cast<undo_kind>(kind), std::move(path), std::move(aux)});
    } else {
      break;
    }
  }
  return S_OK;
}

HRESULT copy_file_exclusive(const std::string& from, const std::string& to, bool flush) {
  const tess::unique_fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return hresult_from_errno(errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return E_ACCESSDENIED;
  tess::unique_fd out(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
  if (!out) return hresult_from_errno(errno);
  HRESULT hr = S_OK;
  for (;;) {
    // Null offsets let both descriptors' own positions advance, so the read and write loop below
    // can take over in the middle of a file.
    const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
    if (n == 0) break;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL) {
      hr = hresult_from_errno(errno);
      break;
    }
    char buffer[65536];
    for (;;) {
      const ssize_t r = ::read(in.get(), buffer, sizeof buffer);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) hr = hresult_from_errno(errno);
      if (r <= 0) break;
      if (hr = write_all(out.get(), std::string(buffer, static_cast<std::size_t>(r))); FAILED(hr)) break;
    }
    break;
  }
  // The umask may have narrowed the mode given to open, so the bits are set again.
  if (SUCCEEDED(hr)) hr = set_file_mode(out.get(), st.st_mode & 0777, to);
  if (SUCCEEDED(hr) && flush && ::fsync(out.get()) != 0) hr = hresult_from_errno(errno);
  if (!out.close() && SUCCEEDED(hr)) hr = hresult_from_errno(errno);
  // O_EXCL means this call created `to`; the returns above leave a file that was already there
  // alone.
  if (FAILED(hr)) ::unlink(to.c_str());
  return hr;
}

HRESULT move_file(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return S_OK;
  if (errno != EXDEV) return hresult_from_errno(errno);
  // The copy grows beside `to` and is renamed over it when complete, so `to` is never seen half
  // written; `from` goes last.
  const std::string part = to + ".tess-part";
  ::unlink(part.c_str());
  if (HRESULT hr = copy_file_exclusive(from, part, true); FAILED(hr)) return hr;
  if (::rename(part.c_str(), to.c_str()) != 0) {
    // The unlink may overwrite errno, so the rename's error is kept first.
    const int err = errno;
    ::unlink(part.c_str());
    return hresult_from_errno(err);
  }
  ::unlink(from.c_str());
  return S_OK;
}

}  // namespace setup::detail
