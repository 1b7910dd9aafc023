// The open, save and folder dialogs: a COM-shaped file dialog object (our own modal dialog
// with a folder list, a name box and a file type box, usable by keyboard alone), the
// parameters callers set on it and the two operations that run it and read the chosen path.
// The caller's resources must hold the template of rc/file_dialog.rc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/unknown.hpp"

namespace vorn::ui {

// Dialog options (bits of GetOptions/SetOptions).
inline constexpr DWORD FOS_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD FOS_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD FOS_PICKFOLDERS = 0x00000020;
inline constexpr DWORD FOS_FORCEFILESYSTEM = 0x00000040;
inline constexpr DWORD FOS_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD FOS_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD FOS_NOREADONLYRETURN = 0x00008000;

using SFGAOF = DWORD;
inline constexpr SFGAOF SFGAO_FILESYSTEM = 0x40000000;

enum SIGDN : DWORD { SIGDN_FILESYSPATH = 0x80058000 };

struct COMDLG_FILTERSPEC {
  LPCWSTR pszName;
  LPCWSTR pszSpec;
};

// One item of the namespace the dialog shows; ours are file-system paths.
struct IShellItem : IUnknown {
  static constexpr IID iid = make_guid("{43826D1E-E718-42EE-BC55-A1E261C37BFE}");
  // The path as a text to free with CoTaskMemFree.
  virtual HRESULT GetDisplayName(SIGDN form, LPWSTR* name) = 0;
  virtual HRESULT GetAttributes(SFGAOF mask, SFGAOF* attributes) = 0;
};

struct IFileDialog : IUnknown {
  static constexpr IID iid = make_guid("{42F85136-DB7E-439C-85F1-E4075D135FC8}");
  // Runs the dialog modally; S_OK when a choice was made, HRESULT_FROM_WIN32(ERROR_CANCELLED)
  // when it was cancelled.
  virtual HRESULT Show(HWND owner) = 0;
  virtual HRESULT SetFileTypes(UINT count, const COMDLG_FILTERSPEC* types) = 0;
  virtual HRESULT SetFileTypeIndex(UINT index) = 0;  // one-based
  virtual HRESULT GetFileTypeIndex(UINT* index) = 0;
  virtual HRESULT SetOptions(DWORD options) = 0;
  virtual HRESULT GetOptions(DWORD* options) = 0;
  virtual HRESULT SetDefaultFolder(IShellItem* folder) = 0;
  virtual HRESULT SetFileName(LPCWSTR name) = 0;
  virtual HRESULT SetTitle(LPCWSTR title) = 0;
  virtual HRESULT SetOkButtonLabel(LPCWSTR label) = 0;
  virtual HRESULT GetResult(IShellItem** item) = 0;
  virtual HRESULT SetClientGuid(REFGUID guid) = 0;
  virtual HRESULT SetDefaultExtension(LPCWSTR extension) = 0;
};

// Frees a text a dialog object handed out.
void CoTaskMemFree(void* memory) noexcept;

// Our file dialog object: open (`save` false) or save.
HRESULT create_file_dialog(bool save, IFileDialog** dialog) noexcept;
// An item for an existing path (absolute, or relative to the working folder); fails for a
// path that does not exist.
HRESULT SHCreateItemFromParsingName(LPCWSTR path, void* bind_context, REFIID riid, void** item) noexcept;

// How a file dialog is set up; every field is optional.
struct file_dialog_params {
  DWORD options_set = 0;    // added to the dialog's options
  DWORD options_clear = 0;  // removed from them first
  LPCWSTR title = nullptr;
  LPCWSTR folder = nullptr;  // shown when the dialog remembers no folder of its own
  LPCWSTR ok_label = nullptr;
  LPCWSTR file_name = nullptr;
  std::int32_t type_index = -1;  // zero-based; -1 keeps the dialog's choice

  // Options, then title, file name and OK label, then the type index, then the folder.
  void apply(IFileDialog& dialog) const;
};

struct chosen_file {
  std::u16string path;
  std::int32_t type_index = -1;  // zero-based; -1 when it could not be read
  friend bool operator==(const chosen_file&, const chosen_file&) = default;
};
using file_dialog_result = std::optional<chosen_file>;

struct file_type {
  std::u16string name, pattern;
  friend bool operator==(const file_type&, const file_type&) = default;
};
// "name|pattern|name|pattern||": stops at an empty name or the end; a last pattern without
// its '|' runs to the end.
std::vector<file_type> split_file_types(std::u16string_view list);

// Sets up `dialog` (types, client GUID unless zero, the default extension when given, then
// `params`), shows it and reads the result: empty when it was cancelled or failed, or when
// the chosen item is not in the file system.
file_dialog_result run_file_dialog(IFileDialog& dialog, HWND owner, std::u16string_view types,
                                   const std::u16string_view* default_extension, const GUID& client,
                                   const file_dialog_params& params);

file_dialog_result show_save_file_dialog(HWND owner, std::u16string_view types,
                                         std::u16string_view default_extension, const GUID& client,
                                         const file_dialog_params& params);
// With FOS_PICKFOLDERS in `params.options_set` it picks a folder.
file_dialog_result show_open_file_dialog(HWND owner, std::u16string_view types, const GUID& client,
                                         const file_dialog_params& params);

}  // namespace vorn::ui
