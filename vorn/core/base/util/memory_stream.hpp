// vorn::CMemoryStreamT: an IStream over a block of memory, limited to 32-bit sizes. With
// alloc::HeapAllocator it owns a zero-filled buffer that grows in steps of `Step` bytes; with
// alloc::StaticAllocator it reads a caller's buffer, which it never grows or frees (writes and
// seeks beyond that buffer fail). Finished as a `vorn::com::details::value`:
//
//   auto s = vorn::com::details::make_value<vorn::CMemoryStream>();
//   auto r = vorn::com::details::make_value<vorn::CStaticMemoryStream>(bytes, length);
#pragma once

#include <cstdint>

#include "vorn/core/base/com/istream.hpp"
#include "vorn/core/base/com/object.hpp"

namespace vorn {

namespace alloc {

// An owned, zero-filled buffer that can grow; growth keeps the old bytes and zero-fills the rest.
class HeapAllocator {
 protected:
  static constexpr bool can_grow = true;
  HeapAllocator() noexcept = default;
  ~HeapAllocator();
  HeapAllocator(const HeapAllocator&) = delete;
  HeapAllocator& operator=(const HeapAllocator&) = delete;
  // Replaces the buffer by one of `capacity` bytes; false (nothing changed) when out of memory.
  bool reallocate(std::uint32_t capacity) noexcept;

  std::uint8_t* buffer_ = nullptr;
  std::uint32_t capacity_ = 0;
};

// A caller's buffer, never grown or freed.
class StaticAllocator {
 protected:
  static constexpr bool can_grow = false;
  StaticAllocator() noexcept = default;
  StaticAllocator(const StaticAllocator&) = delete;
  StaticAllocator& operator=(const StaticAllocator&) = delete;
  bool reallocate(std::uint32_t) noexcept { return false; }

  std::uint8_t* buffer_ = nullptr;
  std::uint32_t capacity_ = 0;
};

}  // namespace alloc

template <std::uint32_t Step, class AllocatorBase>
class CMemoryStreamT : public com::details::object<CMemoryStreamT<Step, AllocatorBase>, IStream>,
                       protected AllocatorBase {
  static_assert(Step > 0);

 public:
  // Heap form: an empty stream; its first buffer is made by final_construct.
  CMemoryStreamT() noexcept requires AllocatorBase::can_grow = default;
  // Static form: a stream over `length` bytes of data.
  CMemoryStreamT(const void* data, std::uint32_t length) noexcept requires(!AllocatorBase::can_grow) {
    this->buffer_ = static_cast<std::uint8_t*>(const_cast<void*>(data));
    this->capacity_ = length;
    size_ = length;
  }

  void final_construct();

  const std::uint8_t* data() const noexcept { return this->buffer_; }
  std::uint32_t size() const noexcept { return size_; }
  std::uint32_t capacity() const noexcept { return this->capacity_; }
  std::uint32_t position() const noexcept { return position_; }

  HRESULT Read(void* buffer, ULONG count, ULONG* read) noexcept override;
  HRESULT Write(const void* data, ULONG count, ULONG* written) noexcept override;
  HRESULT Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* new_position) noexcept override;
  HRESULT SetSize(ULARGE_INTEGER new_size) noexcept override;
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                 ULARGE_INTEGER* written) noexcept override;
  HRESULT Commit(DWORD) noexcept override { return S_OK; }
  HRESULT Revert() noexcept override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept override { return S_OK; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept override { return S_OK; }
  HRESULT Stat(STATSTG* stat, DWORD flags) noexcept override;
  HRESULT Clone(IStream** clone) noexcept override;

 private:
  // Makes the buffer reach `end` (grows when `end` > capacity, or >= when `for_write`).
  HRESULT ensure_capacity(std::uint64_t end, bool for_write) noexcept;

  std::uint32_t size_ = 0;
  std::uint32_t position_ = 0;
};

using CMemoryStream = CMemoryStreamT<65536, alloc::HeapAllocator>;
using CStaticMemoryStream = CMemoryStreamT<65536, alloc::StaticAllocator>;

extern template class CMemoryStreamT<65536, alloc::HeapAllocator>;
extern template class CMemoryStreamT<65536, alloc::StaticAllocator>;

}  // namespace vorn
