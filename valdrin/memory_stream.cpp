/*
 * Implements reading, writing, seeking and copying over bytes in memory. The base class builds its
 * copying and seeking on the virtual Read and size, and the derived classes supply access to their
 * own storage. They share one position, which Seek sets without comparing it to the size and which
 * reads and writes advance. Reading at or past the end succeeds with a count of zero, so callers
 * detect the end by the count, as CopyTo does.
 */
#include "valdrin/memory_stream.hpp"

#include <algorithm>
#include <cstring>

namespace valdrin {

HRESULT stream_base::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IStream::iid) {
    *object = static_cast<IStream*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT stream_base::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                            ULARGE_INTEGER* written) {
  std::uint8_t chunk[4096];
  std::uint64_t done_read = 0, done_written = 0;
  while (done_read < count.QuadPart) {
    ULONG got = 0;
    // Asks for no more than remains of `count`: 10000 bytes go as 4096, 4096 and 1808.
    Read(chunk, static_cast<ULONG>(std::min<std::uint64_t>(sizeof chunk, count.QuadPart - done_read)), &got);
    if (got == 0) break;
    done_read += got;
    ULONG put = 0;
    const HRESULT hr = target->Write(chunk, got, &put);
    done_written += put;
    if (FAILED(hr)) break;
  }
  if (read) read->QuadPart = done_read;
  if (written) written->QuadPart = done_written;
  return S_OK;
}

HRESULT stream_base::Stat(STATSTG* stat, DWORD) {
  if (!stat) return E_POINTER;
  *stat = {};
  stat->type = STGTY_LOCKBYTES;
  stat->cbSize.QuadPart = size();
  return S_OK;
}

HRESULT stream_base::Clone(IStream** clone) {
  if (clone) *clone = nullptr;
  return E_NOTIMPL;
}

HRESULT stream_base::Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* new_position) {
  // The offset counts as signed 32 bits.
  const std::int64_t delta = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset.QuadPart));
  // Negative offsets work through unsigned wraparound: -4 from the end of 10 bytes gives 6. An
  // unknown origin leaves the position alone.
  switch (origin) {
    case STREAM_SEEK_SET:
      position_ = static_cast<std::uint64_t>(delta);
      break;
    case STREAM_SEEK_CUR:
      position_ += static_cast<std::uint64_t>(delta);
      break;
    case STREAM_SEEK_END:
      position_ = size() + static_cast<std::uint64_t>(delta);
      break;
    default:
      break;
  }
  if (new_position) new_position->QuadPart = position_;
  return S_OK;
}

HRESULT memstream::Read(void* buffer, ULONG count, ULONG* read) {
  // The position may lie beyond the size, where the plain difference would wrap to a huge count.
  const std::uint64_t left = position_ < size_ ? size_ - position_ : 0;
  const ULONG n = static_cast<ULONG>(std::min<std::uint64_t>(count, left));
  if (n) std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  if (read) *read = n;
  return S_OK;
}

HRESULT growing_stream::Read(void* buffer, ULONG count, ULONG* read) {
  const std::uint64_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  const ULONG n = static_cast<ULONG>(std::min<std::uint64_t>(count, left));
  if (n) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  if (read) *read = n;
  return S_OK;
}

HRESULT growing_stream::Write(const void* data, ULONG count, ULONG* written) {
  // Writes inside the existing bytes overwrite them; only a write reaching past the end grows the
  // vector. Any gap becomes zeros: 2 bytes written at position 6 of 4 give 8, with bytes 4 and 5
  // zero.
  if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
  if (count) std::memcpy(bytes_.data() + position_, data, count);
  position_ += count;
  if (written) *written = count;
  return S_OK;
}

}  // namespace valdrin
