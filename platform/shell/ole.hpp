// OLE for the clipboard: the per-thread OLE apartment and the OLE clipboard, which holds one
// data object per process. Setting an object puts its text (CF_UNICODETEXT in a global block)
// on the clipboard; flushing lets the object go and leaves that text behind.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/guid.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"
#include "platform/base/unknown.hpp"

TESS_API_BEGIN

using CLIPFORMAT = WORD;

constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr HRESULT DV_E_FORMATETC = make_hresult(0x80040064);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = make_hresult(0x80040003);
constexpr HRESULT CLIPBRD_E_CANT_OPEN = make_hresult(0x800401D0);

struct DVTARGETDEVICE;
struct IEnumFORMATETC;
struct IAdviseSink;
struct IEnumSTATDATA;

struct FORMATETC {
  CLIPFORMAT cfFormat = 0;
  DVTARGETDEVICE* ptd = nullptr;
  DWORD dwAspect = DVASPECT_CONTENT;
  LONG lindex = -1;
  DWORD tymed = TYMED_NULL;
};

struct STGMEDIUM {
  DWORD tymed = TYMED_NULL;
  HGLOBAL hGlobal = nullptr;
  IUnknown* pUnkForRelease = nullptr;
};

// Frees the medium's block (when nobody else owns it) and releases its owner.
void ReleaseStgMedium(STGMEDIUM* medium) noexcept;

struct IDataObject : IUnknown {
  static constexpr IID iid = make_guid("{0000010E-0000-0000-C000-000000000046}");
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
  virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA** advises) = 0;

 protected:
  ~IDataObject() = default;
};

// A single-threaded apartment for the calling thread: S_OK the first time, S_FALSE again (each
// success needs an OleUninitialize); E_INVALIDARG for a non-null reserved argument.
HRESULT OleInitialize(LPVOID reserved) noexcept;
void OleUninitialize() noexcept;

// Replaces the OLE clipboard's object (a reference is kept; null empties the clipboard) and
// puts the object's text on the clipboard. CLIPBRD_E_CANT_OPEN while another thread has the
// clipboard open.
HRESULT OleSetClipboard(IDataObject* data) noexcept;
// S_OK when `data` is the object on the OLE clipboard, else S_FALSE.
HRESULT OleIsCurrentClipboard(IDataObject* data) noexcept;
// Lets the object go; what it put on the clipboard stays.
HRESULT OleFlushClipboard() noexcept;

TESS_API_END
