/*
 * Stores byte pages in a temporary file and hands out a record for each, by which the page is
 * later read or freed. open makes the whole file range one free extent; write takes space from it,
 * and free gives the space back and lets the file system drop blocks that are no longer used.
 * Records come from a pool of blocks that lives until close, and freed ones are reused first.
 */
#include "vorn/listview/selection/tree_page_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/base/user_folders.hpp"

namespace vorn {
namespace {

HRESULT hresult_from_errno(int err) noexcept { return HRESULT_FROM_WIN32(win32_error_from_errno(err)); }

// Returns -1 with errno set by mkostemp when neither way works. An unlinked file lives on through
// its descriptor, so both ways leave nothing behind in the folder once it is closed.
int create_temp_file(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) return fd;
  // File systems without unnamed files: a fresh name, removed at once.
  std::string name = (folder / "pgxXXXXXX").string();
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  ::unlink(name.c_str());
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  return fd;
}

}  // namespace

tree_page_file::~tree_page_file() { close(); }

HRESULT tree_page_file::open() {
  if (is_open()) return S_OK;
  const auto folder = tess::temp_folder_variable().value_or("/tmp");
  const int fd = create_temp_file(folder);
  if (fd < 0) return hresult_from_errno(errno);
  fd_.reset(fd);
  struct stat st {};
  block_size_ = ::fstat(fd_.get(), &st) == 0 && st.st_blksize > 0 ? st.st_blksize : 4096;
  // Sparse: the size costs nothing until pages are written.
  (void)::ftruncate(fd_.get(), static_cast<off_t>(file_size));
  // The free space is tracked here and not by the file's length, so a failed ftruncate does no
  // harm: pwrite extends the file as needed.
  extents_.clear();
  extents_.give(0, file_size);
  return S_OK;
}

page_record* tree_page_file::take_record() {
  if (!free_records_) {
    std::lock_guard lock(record_refill_);
    auto block = std::make_unique<page_record[]>(records_per_block);
    // Each new record is pushed on the front of the list, so the last one of the block is handed
    // out first. Records keep their addresses when record_blocks_ grows, because only the owning
    // pointers move.
    for (std::size_t i = 0; i < records_per_block; ++i) {
      block[i].next_free = free_records_;
      free_records_ = &block[i];
    }
    record_blocks_.push_back(std::move(block));
  }
  page_record* r = free_records_;
  free_records_ = r->next_free;
  r->next_free = nullptr;
  return r;
}

page_record* tree_page_file::write(const std::uint8_t* bytes, std::uint32_t n) {
  if (!is_open() || n == 0) return nullptr;
  const auto offset = extents_.take(n);
  if (!offset) return nullptr;
  std::size_t done = 0;
  // pwrite may store fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from done. On a real failure the reserved extent goes back before null is returned.
  while (done < n) {
    const ssize_t w = ::pwrite(fd_.get(), bytes + done, n - done, static_cast<off_t>(*offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      extents_.give(*offset, n);
      return nullptr;
    }
    done += static_cast<std::size_t>(w);
  }
  page_record* r = take_record();
  r->file = this;
  r->offset = *offset;
  r->length = n;
  return r;
}

// The buffer must hold record.length bytes; after a throw it may be partly filled.
void tree_page_file::read(const page_record& record, std::uint8_t* buffer) const {
  std::size_t done = 0;
  while (done < record.length) {
    const ssize_t got =
        ::pread(fd_.get(), buffer + done, record.length - done, static_cast<off_t>(record.offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "page file read");
    // End of file sets no errno, so EIO stands in for it; without this check the loop would never
    // end.
    if (got == 0) throw std::system_error(EIO, std::generic_category(), "page file read past end");
    done += static_cast<std::size_t>(got);
  }
}

void tree_page_file::release_extent(std::int64_t offset, std::uint64_t size) noexcept {
  // Only whole blocks can go back to the file system; punching inside a block would merely
  // write zeros. The free extent around the page decides which blocks are wholly unused.
  const detail::free_extent merged = extents_.give(offset, size);
  const std::int64_t block = block_size_;
  const std::int64_t first = (merged.offset + block - 1) / block * block;
  const std::int64_t end = (merged.offset + static_cast<std::int64_t>(merged.size)) / block * block;
  // Limits the hole to blocks this page touches. With 4096-byte blocks, freeing [5000, 9000) next
  // to a free [0, 5000) merges to [0, 9000), and [4096, 8192) is punched. Without that neighbour
  // no whole block is free and nothing is punched.
  const std::int64_t lo = std::max(first, offset / block * block);
  const std::int64_t hi =
      std::min(end, (offset + static_cast<std::int64_t>(size) + block - 1) / block * block);
  // Failing to punch only keeps the bytes allocated; the extent is reusable either way.
  if (lo < hi)
    (void)::fallocate(fd_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(lo),
                      static_cast<off_t>(hi - lo));
}

void tree_page_file::free(page_record* record) noexcept {
  if (!record) return;
  if (is_open()) release_extent(record->offset, record->length);
  record->file = nullptr;
  record->next_free = free_records_;
  free_records_ = record;
}

// Frees the memory of every record, so no page_record pointer obtained before may be used
// afterwards. A later open starts again with an empty pool and one free extent.
void tree_page_file::close() noexcept {
  fd_.reset();
  extents_.clear();
  free_records_ = nullptr;
  record_blocks_.clear();
}

}  // namespace vorn
