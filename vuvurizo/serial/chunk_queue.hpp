// A first-in first-out queue of bytes held in chunks of a fixed size: bytes are copied once into
// the last chunk, read and consumed from the first, and each chunk is let go of once it has been
// consumed (one is kept for the next bytes), so the memory held follows the bytes held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace vuvurizo {

class chunk_queue {
 public:
  static constexpr size_t chunk_size = 64 * 1024;

  void append(std::span<const uint8_t> bytes);
  // The first chunk's bytes not consumed yet; empty when the queue is.
  std::span<const uint8_t> front() const;
  // Drops `count` bytes (at most front().size()) from the front.
  void consume(size_t count);
  // Moves the first chunk's bytes into `into`; the storage `into` had is kept for later bytes.
  // False when the queue is empty.
  bool take_front(std::vector<uint8_t>& into);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Bytes of storage held, the spare chunk included.
  size_t capacity() const;

 private:
  void recycle(std::vector<uint8_t>&& storage);

  std::deque<std::vector<uint8_t>> chunks_;
  size_t front_offset_ = 0;
  size_t size_ = 0;
  std::vector<uint8_t> spare_;
};

}  // namespace vuvurizo
