// Completion lists for edit fields: SHAutoComplete (which has no completion source here and
// only checks its window) and the autocomplete object (CoCreateInstance of CLSID_AutoComplete,
// IAutoComplete2) that suggests the strings of a caller's IEnumString. With ACO_AUTOSUGGEST it
// shows, under the edit, a list that never takes the activation or the focus: the enumerator's
// strings that start with the typed text (case-insensitively). Up and Down pick a suggestion
// into the edit, a click takes one, Escape, a click elsewhere and focus loss close the list.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"
#include "platform/base/unknown.hpp"

TESS_API_BEGIN

constexpr DWORD SHACF_DEFAULT = 0x00000000;
constexpr DWORD SHACF_FILESYSTEM = 0x00000001;
constexpr DWORD SHACF_URLHISTORY = 0x00000002;
constexpr DWORD SHACF_URLMRU = 0x00000004;
constexpr DWORD SHACF_FILESYS_ONLY = 0x00000010;
constexpr DWORD SHACF_FILESYS_DIRS = 0x00000020;

// S_OK for a window (nothing changes), E_INVALIDARG for null or a handle that is no window.
HRESULT SHAutoComplete(HWND edit, DWORD flags) noexcept;

// A string enumerator: Next hands out up to `count` strings from the cursor, each allocated
// with CoTaskMemAlloc (the caller frees them), and answers S_OK when it gave all of them.
struct IEnumString : IUnknown {
  static constexpr IID iid = make_guid("{00000101-0000-0000-C000-000000000046}");
  virtual HRESULT Next(ULONG count, LPWSTR* strings, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumString** copy) = 0;

 protected:
  ~IEnumString() override = default;
};

struct IAutoComplete : IUnknown {
  static constexpr IID iid = make_guid("{00BB2762-6A77-11D0-A535-00C04FD7D062}");
  // `source` must offer IEnumString; the registry path and quick-complete format are not used.
  virtual HRESULT Init(HWND edit, IUnknown* source, LPCWSTR registry_path, LPCWSTR quick_complete) = 0;
  virtual HRESULT Enable(BOOL enable) = 0;

 protected:
  ~IAutoComplete() override = default;
};

constexpr DWORD ACO_NONE = 0x00;
constexpr DWORD ACO_AUTOSUGGEST = 0x01;
constexpr DWORD ACO_AUTOAPPEND = 0x02;
constexpr DWORD ACO_SEARCH = 0x04;
constexpr DWORD ACO_FILTERPREFIXES = 0x08;
constexpr DWORD ACO_USETAB = 0x10;
constexpr DWORD ACO_UPDOWNKEYDROPSLIST = 0x20;
constexpr DWORD ACO_RTLREADING = 0x40;

struct IAutoComplete2 : IAutoComplete {
  static constexpr IID iid = make_guid("{EAC04BC0-3791-11D2-BB95-0060977B464C}");
  virtual HRESULT SetOptions(DWORD options) = 0;
  virtual HRESULT GetOptions(DWORD* options) = 0;

 protected:
  ~IAutoComplete2() override = default;
};

inline constexpr CLSID CLSID_AutoComplete = make_guid("{00BB2763-6A77-11D0-A535-00C04FD7D062}");

namespace tess::shell {
// A new autocomplete object (what CoCreateInstance of CLSID_AutoComplete makes), one reference.
IAutoComplete2* create_auto_complete() noexcept;
// The suggestion list an autocomplete object shows for `edit`, or null while none is shown.
HWND auto_complete_list(HWND edit) noexcept;
}  // namespace tess::shell

TESS_API_END
