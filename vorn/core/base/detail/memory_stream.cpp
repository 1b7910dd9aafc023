/*
 * Implements an IStream over one block of memory supplied by an allocator base class, whose
 * can_grow decides whether the block may be enlarged. Writes, seeks and size changes first ask for
 * capacity and touch position_ and size_ only once that succeeds, so a refused call leaves both as
 * they were. Sums are made in 64 bits and checked before they are narrowed to the 32-bit members.
 * Only the first allocation reports failure by an exception; the stream calls return HRESULTs.
 */
#include "vorn/core/base/util/memory_stream.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace vorn {

namespace alloc {

HeapAllocator::~HeapAllocator() { std::free(buffer_); }

// On failure realloc leaves the old block valid, so buffer_ and capacity_ are assigned only after
// the null check.
bool HeapAllocator::reallocate(std::uint32_t capacity) noexcept {
  void* grown = std::realloc(buffer_, capacity);
  if (grown == nullptr) return false;
  buffer_ = static_cast<std::uint8_t*>(grown);
  // realloc leaves the added bytes indeterminate; zeroing them keeps heap leftovers out of a gap
  // made by seeking forward.
  if (capacity > capacity_) std::memset(buffer_ + capacity_, 0, capacity - capacity_);
  capacity_ = capacity;
  return true;
}

}  // namespace alloc

namespace {
constexpr std::uint64_t max_stream_size = std::numeric_limits<std::uint32_t>::max();
}

template <std::uint32_t Step, class A>
void CMemoryStreamT<Step, A>::final_construct() {
  if constexpr (A::can_grow) {
    if (!this->reallocate(Step)) throw std::bad_alloc();
  }
}

template <std::uint32_t Step, class A>
HRESULT CMemoryStreamT<Step, A>::ensure_capacity(std::uint64_t end, bool for_write) noexcept {
  const std::uint64_t capacity = this->capacity_;
  // A growing write needs end strictly below capacity, so filling the block exactly already
  // enlarges it; a seek may stop right at capacity.
  if (for_write ? end < capacity : end <= capacity) return S_OK;
  if constexpr (!A::can_grow) {
    return STG_E_MEDIUMFULL;
  } else {
    // Adds one Step plus the whole Steps in the excess: with Step and capacity 65536, end 70000
    // gives 131072 and end 200000 gives 262144.
    const std::uint64_t grown = capacity + Step + (end - capacity) / Step * Step;
    if (grown > max_stream_size) return STG_E_MEDIUMFULL;
    return this->reallocate(static_cast<std::uint32_t>(grown)) ? S_OK : E_OUTOFMEMORY;
  }
}

template <std::uint32_t Step, class A>
HRESULT CMemoryStreamT<Step, A>::Read(void* buffer, ULONG count, ULONG* read) noexcept {
  if (buffer == nullptr && count != 0) return STG_E_INVALIDPOINTER;
  // A short read, even of 0 bytes at the end, is still S_OK; callers must look at *read.
  const std::uint32_t n = position_ < size_ ? std::min<std::uint32_t>(count, size_ - position_) : 0;
  if (n != 0) std::memcpy(buffer, this->buffer_ + position_, n);
  position_ += n;
  if (read) *read = n;
  return S_OK;
}

template <std::uint32_t Step, class A>
HRESULT CMemoryStreamT<Step, A>::Write(const void* data, ULONG count, ULONG* written) noexcept {
  if (written) *written = 0;
  if (data == nullptr && count != 0) return STG_E_INVALIDPOINTER;
  const std::uint64_t end = std::uint64_t(position_) + count;
  if (end > max_stream_size) return STG_E_MEDIUMFULL;
  // Passing can_grow as for_write lets a fixed block be filled to its last byte.
  if (HRESULT hr = ensure_capacity(end, A::can_grow); FAILED(hr)) return hr;
  if (count != 0) std::memcpy(this->buffer_ + position_, data, count);
  position_ = static_cast<std::uint32_t>(end);
  size_ = std::max(size_, position_);
  if (written) *written = count;
  return S_OK;
}

template <std::uint32_t Step, class A>
HRESULT CMemoryStreamT<Step, A>::Seek(LARGE_INTEGER offset, DWORD origin,
                                      ULARGE_INTEGER* new_position) noexcept {
  std::int64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = position_;
      break;
    case STREAM_SEEK_END:
      base = size_;
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  // Positions before 0 or beyond 32 bits are refused; the position stays where it was.
  if (offset.QuadPart < -base || offset.QuadPart > std::int64_t(max_stream_size) - base)
    return STG_E_INVALIDFUNCTION;
  const std::int64_t target = base + offset.QuadPart;
  if (HRESULT hr = ensure_capacity(std::uint64_t(target), false); FAILED(hr))
    return hr == STG_E_MEDIUMFULL ? STG_E_INVALIDFUNCTION : hr;
  position_ = static_cast<std::uint32_t>(target);
  // Seeking past the end enlarges the stream at once: size 100 and a seek to 300 make the size
  // 300.
  size_ = std::max(size_, position_);
  if (new_position) new_position->QuadPart = position_;
  return S_OK;
}

template <std::uint32_t Step, class A>
HRESULT CMemoryStreamT<Step, A>::SetSize(ULARGE_INTEGER new_size) noexcept {
  if (new_size.QuadPart > max_stream_size) return STG_E_INVALIDFUNCTION;
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(new_size.QuadPart);
  if (HRESULT hr = Seek(offset, STREAM_SEEK_SET, nullptr); FAILED(hr)) return hr;
  // Seek only raises size_, so shrinking happens here: from 500 to 200, Seek leaves size_ at 500
  // and position_ at 200.
  size_ = position_;
  return S_OK;
}

template <std::uint32_t Step, class A>
HRESULT CMemoryStreamT<Step, A>::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                        ULARGE_INTEGER* written) noexcept {
  if (target == nullptr) return STG_E_INVALIDPOINTER;
  const std::uint32_t available = position_ < size_ ? size_ - position_ : 0;
  // The minimum is taken in 64 bits, so a count above 32 bits means the rest of the stream instead
  // of being truncated.
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count.QuadPart, available));
  ULONG target_written = 0;
  const HRESULT hr = target->Write(this->buffer_ + position_, n, &target_written);
  position_ += n;
  if (read) read->QuadPart = n;
  if (written) written->QuadPart = target_written;
  return hr;
}

template <std::uint32_t Step, class A>
HRESULT CMemoryStreamT<Step, A>::Stat(STATSTG* stat, DWORD) noexcept {
  if (stat == nullptr) return STG_E_INVALIDPOINTER;
  *stat = STATSTG{};
  stat->type = STGTY_LOCKBYTES;
  stat->cbSize.QuadPart = size_;
  return S_OK;
}

template <std::uint32_t Step, class A>
HRESULT CMemoryStreamT<Step, A>::Clone(IStream** clone) noexcept {
  // Cleared before failing so that the caller is not left with a stale pointer to release.
  if (clone) *clone = nullptr;
  return E_NOTIMPL;
}

// The member definitions are visible only in this source file, so another Step or allocator needs
// its own instantiation here.
template class CMemoryStreamT<65536, alloc::HeapAllocator>;
template class CMemoryStreamT<65536, alloc::StaticAllocator>;

}  // namespace vorn
