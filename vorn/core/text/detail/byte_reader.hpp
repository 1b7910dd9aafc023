// Bounds-checked little-endian reading of untrusted bytes: every read checks the bytes left
// and a failed read leaves the reader failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorn::detail {

class byte_reader {
 public:
  explicit byte_reader(std::span<const std::uint8_t> bytes, std::size_t pos = 0) noexcept
      : bytes_(bytes), pos_(pos), ok_(pos <= bytes.size()) {}

  bool ok() const noexcept { return ok_; }
  std::size_t position() const noexcept { return pos_; }
  std::size_t remaining() const noexcept { return ok_ ? bytes_.size() - pos_ : 0; }

  // Skips n bytes; false (and failed) when fewer are left.
  bool skip(std::size_t n) noexcept {
    if (!ok_ || n > bytes_.size() - pos_) return ok_ = false;
    pos_ += n;
    return true;
  }
  std::uint8_t u8() noexcept { return std::uint8_t(read(1)); }
  std::uint16_t u16() noexcept { return std::uint16_t(read(2)); }
  std::uint32_t u32() noexcept { return std::uint32_t(read(4)); }
  std::int32_t i32() noexcept { return std::int32_t(u32()); }

 private:
  std::uint64_t read(std::size_t n) noexcept {
    if (!ok_ || n > bytes_.size() - pos_) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t(bytes_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_;
  bool ok_;
};

}  // namespace vorn::detail
