/*
 * Keeps the bytes in a deque of vectors, filled at the back and read through an offset into the
 * first one. A chunk is removed as soon as its last byte is consumed, and `size_` counts the
 * unread bytes alone. Storage that falls free goes through recycle and comes back as the next
 * chunk append starts.
 */
#include "vuvurizo/serial/chunk_queue.hpp"

#include <algorithm>
#include <cassert>

namespace vuvurizo {

void chunk_queue::append(std::span<const uint8_t> bytes) {
  size_ += bytes.size();
  while (!bytes.empty()) {
    if (chunks_.empty() || chunks_.back().size() == chunk_size) {
      std::vector<uint8_t> chunk;
      chunk.swap(spare_);
      // Allocates only when there was no spare, and keeps the insert below from reallocating.
      // Appending 100000 bytes to an empty queue gives chunks of 65536 and 34464 bytes.
      chunk.reserve(chunk_size);
      chunks_.push_back(std::move(chunk));
    }
    std::vector<uint8_t>& last = chunks_.back();
    size_t part = std::min(bytes.size(), chunk_size - last.size());
    last.insert(last.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(part));
    bytes = bytes.subspan(part);
  }
}

std::span<const uint8_t> chunk_queue::front() const {
  if (chunks_.empty()) return {};
  const std::vector<uint8_t>& first = chunks_.front();
  return std::span(first).subspan(front_offset_);
}

void chunk_queue::consume(size_t count) {
  assert(count <= front().size());
  size_ -= count;
  front_offset_ += count;
  if (front_offset_ < chunks_.front().size()) return;
  recycle(std::move(chunks_.front()));
  chunks_.pop_front();
  front_offset_ = 0;
}

bool chunk_queue::take_front(std::vector<uint8_t>& into) {
  if (chunks_.empty()) return false;
  std::vector<uint8_t> old;
  old.swap(into);
  into.swap(chunks_.front());
  chunks_.pop_front();
  if (front_offset_ > 0) into.erase(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(front_offset_));
  // `into` holds just the unread bytes by now; those consumed earlier were already taken off by
  // consume and must not be subtracted twice.
  size_ -= into.size();
  front_offset_ = 0;
  recycle(std::move(old));
  return true;
}

size_t chunk_queue::capacity() const {
  size_t total = spare_.capacity();
  for (const auto& chunk : chunks_) total += chunk.capacity();
  return total;
}

void chunk_queue::recycle(std::vector<uint8_t>&& storage) {
  // One spare chunk spares an allocation for each chunk of a steady stream; more are let go.
  if (storage.capacity() < chunk_size || spare_.capacity() >= chunk_size) return;
  storage.clear();
  spare_.swap(storage);
}

}  // namespace vuvurizo
