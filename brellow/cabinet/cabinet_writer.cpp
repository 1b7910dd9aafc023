/*
 * Packs one regular file into a cabinet on disk. add maps the source, passes it to the LZX encoder
 * frame by frame and writes the frames it gets back as data blocks, behind a gap left for the
 * header. The header goes in last, because it holds the block count and the total size. open has
 * to come first and close last; close learns from added_ and failed_ whether to write an empty
 * cabinet, keep the file or remove it.
 */
#include "brellow/cabinet/cabinet_writer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "brellow/cabinet/detail/cabinet_format.hpp"
#include "brellow/cabinet/detail/lzx_encoder.hpp"
#include "platform/base/unique_fd.hpp"

namespace brellow::cabinet {
namespace {

using namespace detail;

// The read-only view of the file being packed.
class mapped_file {
 public:
  explicit mapped_file(const std::filesystem::path& path) {
    fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd_ || ::fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    size_ = static_cast<std::uint64_t>(info.st_size);
    mtime_ = info.st_mtime;
    ok_ = true;
    // mmap refuses a length of zero, so an empty file stays ok with a null view. An oversized one
    // also stays ok here, and add turns it down by its size.
    if (size_ == 0 || size_ > max_file_size) return;
    void* view = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_.get(), 0);
    if (view == MAP_FAILED) {
      ok_ = false;
      return;
    }
    view_ = static_cast<const std::uint8_t*>(view);
  }
  ~mapped_file() {
    if (view_ != nullptr) ::munmap(const_cast<std::uint8_t*>(view_), size_);
  }
  bool ok() const { return ok_; }
  std::uint64_t size() const { return size_; }
  std::time_t mtime() const { return mtime_; }
  std::span<const std::uint8_t> first(std::uint64_t n) const { return {view_, n}; }

 private:
  tess::unique_fd fd_;
  const std::uint8_t* view_ = nullptr;
  std::uint64_t size_ = 0;
  std::time_t mtime_ = 0;
  bool ok_ = false;
};

}  // namespace

cabinet_writer::~cabinet_writer() {
  // The result is lost here, so a caller who needs to know whether the cabinet is complete calls
  // close itself.
  if (fd_) close();
}

bool cabinet_writer::open(const std::filesystem::path& cabinet) {
  if (fd_) return false;
  fd_.reset(::open(cabinet.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd_) return false;
  path_ = cabinet;
  added_ = failed_ = false;
  return true;
}

bool cabinet_writer::write_all(const void* data, std::size_t size, std::uint64_t at) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // The explicit offset lets add write the header at 0 after the blocks. A short write goes
    // round again with the rest.
    const ssize_t n = ::pwrite(fd_.get(), p, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    at += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool cabinet_writer::add(const std::filesystem::path& source, const std::string& name) {
  if (!fd_ || added_ || name.empty()) return false;
  // Set before the source is looked at: a failed add uses up the one file allowed, and close then
  // removes the cabinet.
  added_ = true;
  failed_ = true;  // until the file is in
  const mapped_file file(source);
  if (!file.ok() || file.size() > max_file_size) return false;

  // Depends on the name's length alone, so it is known before any data is packed: "a.txt" puts the
  // first block at 36 + 8 + 16 + 5 + 1 = 66.
  const std::uint32_t data_start = cabinet_header_size(name);
  std::uint64_t at = data_start;
  std::uint32_t blocks = 0;
  lzx_encoder encoder;
  std::vector<lzx_frame> frames;
  const auto write_frames = [&] {
    for (lzx_frame& frame : frames) {
      // Makes room for the block header, which finish_data_block expects in front of the
      // compressed bytes.
      frame.bytes.insert(frame.bytes.begin(), data_block_header_size, 0);
      finish_data_block(frame.bytes, frame.size);
      if (!write_all(frame.bytes.data(), frame.bytes.size(), at)) return false;
      at += frame.bytes.size();
      ++blocks;
    }
    frames.clear();
    return true;
  };
  for (std::uint64_t done = 0; done < file.size();) {
    if (abort_.load(std::memory_order_relaxed)) return false;
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(lzx_frame_size, file.size() - done));
    // The span starts at the file's first byte, so matches can reach back into earlier frames. The
    // encoder gathers frames into blocks, so a call may hand back none or many.
    encoder.add_frame(file.first(done + size), size, frames);
    if (!write_frames()) return false;
    done += size;
  }
  encoder.finish(frames);
  if (!write_frames()) return false;
  if (at > 0xFFFFFFFFu) return false;

  cabinet_entry entry;
  entry.name = name;
  entry.size = static_cast<std::uint32_t>(file.size());
  entry.modified = file.mtime();
  entry.data_blocks = blocks;
  entry.cabinet_size = static_cast<std::uint32_t>(at);
  const auto header = cabinet_header(entry);
  // A header of another length would overlap the first block or leave a gap before it.
  if (header.size() != data_start || !write_all(header.data(), header.size(), 0)) return false;
  failed_ = false;
  return true;
}

bool cabinet_writer::close() {
  if (!fd_) return false;
  bool complete = added_ && !failed_;
  if (!added_) {
    // A cabinet with no file in it.
    const auto header = cabinet_header(std::nullopt);
    complete = write_all(header.data(), header.size(), 0);
  }
  // fsync and the close below stand left of &&, so both run even when the cabinet has already
  // failed.
  complete = ::fsync(fd_.get()) == 0 && complete;
  complete = fd_.close() && complete;
  if (!complete) {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  return complete;
}

}  // namespace brellow::cabinet
