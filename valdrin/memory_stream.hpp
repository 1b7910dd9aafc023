// Streams over memory for property values: `memstream` reads bytes it does not own (at most
// 2^32 - 1); `growing_stream` collects what a property writes.
#pragma once

#include <cstdint>
#include <vector>

#include "vorn/core/base/com/istream.hpp"

namespace valdrin {

// The parts of IStream that both streams share; owned by their creator (AddRef/Release count
// nothing).
class stream_base : public IStream {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                 ULARGE_INTEGER* written) override;
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  HRESULT Clone(IStream** clone) override;
  HRESULT Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* new_position) override;

 protected:
  virtual std::uint64_t size() const = 0;
  std::uint64_t position_ = 0;
};

class memstream : public stream_base {
 public:
  memstream(const void* data, std::uint64_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  std::uint64_t size() const override { return size_; }
  const std::uint8_t* data_;
  std::uint64_t size_;
};

class growing_stream : public stream_base {
 public:
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const void* data, ULONG count, ULONG* written) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::uint64_t size() const override { return bytes_.size(); }
  std::vector<std::uint8_t> bytes_;
};

}  // namespace valdrin
