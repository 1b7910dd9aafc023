// The sparse temporary file to which a tree's dropped key and child arrays are written as pages.
// It is unnamed (or unlinked at once), readable only by its owner, and gone when closed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/base/unique_fd.hpp"
#include "vorn/listview/selection/detail/free_extents.hpp"

namespace vorn {

class tree_page_file;

// Where one stored page lies.
struct page_record {
  tree_page_file* file = nullptr;
  std::int64_t offset = 0;
  std::uint32_t length = 0;
  page_record* next_free = nullptr;
};

class tree_page_file {
 public:
  static constexpr std::uint64_t file_size = std::uint64_t{1} << 40;
  static constexpr std::size_t records_per_block = 1024;

  tree_page_file() = default;
  tree_page_file(const tree_page_file&) = delete;
  tree_page_file& operator=(const tree_page_file&) = delete;
  ~tree_page_file();

  // Creates the file in the temporary folder unless it is open already.
  HRESULT open();
  bool is_open() const noexcept { return bool(fd_); }
  int native_handle() const noexcept { return fd_.get(); }

  // Stores n bytes; null when no extent holds them or the write fails (nothing is kept then).
  page_record* write(const std::uint8_t* bytes, std::uint32_t n);
  // Reads the record's bytes into buffer; throws std::system_error when they cannot be read.
  void read(const page_record& record, std::uint8_t* buffer) const;
  // Gives the page's space back and returns the record to the pool.
  void free(page_record* record) noexcept;
  // Closes (and so deletes) the file, drops every record and extent.
  void close() noexcept;

  const detail::free_extents& extents() const noexcept { return extents_; }

 private:
  page_record* take_record();
  void release_extent(std::int64_t offset, std::uint64_t size) noexcept;

  tess::unique_fd fd_;
  std::int64_t block_size_ = 4096;
  detail::free_extents extents_;
  page_record* free_records_ = nullptr;
  std::vector<std::unique_ptr<page_record[]>> record_blocks_;
  std::mutex record_refill_;
};

}  // namespace vorn
