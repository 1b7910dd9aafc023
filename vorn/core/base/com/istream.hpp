// ISequentialStream and IStream: the byte-stream interfaces of the object model, with the seek
// origins and the STATSTG record that Stat fills.
#pragma once

#include "platform/base/types.hpp"
#include "vorn/core/base/com/unknown.hpp"

enum STREAM_SEEK : DWORD {
  STREAM_SEEK_SET = 0,
  STREAM_SEEK_CUR = 1,
  STREAM_SEEK_END = 2,
};

// The DWORD base lets an enumerator be assigned straight to the type field of STATSTG.
enum STGTY : DWORD {
  STGTY_STORAGE = 1,
  STGTY_STREAM = 2,
  STGTY_LOCKBYTES = 3,
  STGTY_PROPERTY = 4,
};

struct STATSTG {
  LPWSTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

struct ISequentialStream : IUnknown {
  static constexpr IID iid = make_guid("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");
  // A short read can still succeed, so callers go by the count stored through read and not by the
  // size they asked for.
  virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT Write(const void* data, ULONG count, ULONG* written) = 0;
};

// This derives from ISequentialStream directly and not through extends, so it has no
// extended_interface for answers() to follow. A class that lists only IStream in its object<>
// entries therefore returns E_NOINTERFACE for ISequentialStream; it must add
// also<ISequentialStream> to answer that id.
struct IStream : ISequentialStream {
  static constexpr IID iid = make_guid("{0000000C-0000-0000-C000-000000000046}");
  virtual HRESULT Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* new_position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER new_size) = 0;
  virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                         ULARGE_INTEGER* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lock_type) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lock_type) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** clone) = 0;
};
