/*
 * Runs a file dialog from start to finish: the caller's type list and optional settings are turned
 * into setter calls, the dialog is shown, and the chosen path and filter are read back. The open
 * and save entry points differ in the kind of dialog they create and in whether they pass a
 * default extension. Cancelling and failing both come back as an empty result. Filter indexes
 * count from 0 for callers and from 1 in the dialog.
 */
#include "vorn/ui/dialogs/file_dialog.hpp"

#include <cstdlib>
#include <cstring>

#include "platform/base/com_ptr.hpp"

namespace vorn::ui {

void CoTaskMemFree(void* memory) noexcept { std::free(memory); }

void file_dialog_params::apply(IFileDialog& dialog) const {
  if (options_set != 0 || options_clear != 0) {
    DWORD options = 0;
    // Clearing comes before setting, so a bit named in both masks ends up set.
    if (SUCCEEDED(dialog.GetOptions(&options))) dialog.SetOptions((options & ~options_clear) | options_set);
  }
  if (title != nullptr) dialog.SetTitle(title);
  if (file_name != nullptr) dialog.SetFileName(file_name);
  if (ok_label != nullptr) dialog.SetOkButtonLabel(ok_label);
  // -1 stands for no preference; 0, the first type, is passed on as 1.
  if (type_index != -1) dialog.SetFileTypeIndex(UINT(type_index + 1));
  if (folder != nullptr) {
    tess::com_ptr<IShellItem> item;
    // A folder that cannot be resolved is skipped, and the dialog picks its own starting place.
    if (SUCCEEDED(SHCreateItemFromParsingName(folder, nullptr, IShellItem::iid,
                                              reinterpret_cast<void**>(item.put()))))
      dialog.SetDefaultFolder(item.get());
  }
}

// Reads name and pattern in pairs: "Text|*.txt|All|*" gives two types. An empty name ends the
// list, and a last name without a pattern is dropped.
std::vector<file_type> split_file_types(std::u16string_view list) {
  std::vector<file_type> types;
  while (!list.empty()) {
    const auto bar = list.find(u'|');
    const std::u16string_view name = list.substr(0, bar);
    if (name.empty()) break;
    if (bar == std::u16string_view::npos) break;  // a name without a pattern
    list.remove_prefix(bar + 1);
    const auto end = list.find(u'|');
    types.push_back({std::u16string(name), std::u16string(list.substr(0, end))});
    if (end == std::u16string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return types;
}

file_dialog_result run_file_dialog(IFileDialog& dialog, HWND owner, std::u16string_view types,
                                   const std::u16string_view* default_extension, const GUID& client,
                                   const file_dialog_params& params) {
  const std::vector<file_type> split = split_file_types(types);
  if (!split.empty()) {
    std::vector<COMDLG_FILTERSPEC> filters;
    filters.reserve(split.size());
    // The filters point into the strings of `split`, which must stay unchanged until SetFileTypes
    // returns.
    for (const file_type& t : split) filters.push_back({t.name.c_str(), t.pattern.c_str()});
    dialog.SetFileTypes(UINT(filters.size()), filters.data());
  }
  if (client != GUID{}) dialog.SetClientGuid(client);
  if (default_extension != nullptr) {
    // A view need not end in a zero, so the setter gets a terminated copy.
    const std::u16string extension(*default_extension);
    dialog.SetDefaultExtension(extension.c_str());
  }
  params.apply(dialog);
  if (FAILED(dialog.Show(owner))) return std::nullopt;
  tess::com_ptr<IShellItem> item;
  if (FAILED(dialog.GetResult(item.put())) || !item) return std::nullopt;
  SFGAOF attributes = 0;
  if (FAILED(item->GetAttributes(SFGAO_FILESYSTEM, &attributes)) || (attributes & SFGAO_FILESYSTEM) == 0)
    return std::nullopt;
  LPWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
  chosen_file chosen;
  chosen.path = path;
  CoTaskMemFree(path);
  UINT index = 0;
  if (FAILED(dialog.GetFileTypeIndex(&index))) index = 0;
  // Back to counting from 0; a failed query leaves 0 and so yields -1.
  chosen.type_index = std::int32_t(index) - 1;
  return chosen;
}

namespace {

file_dialog_result show(bool save, HWND owner, std::u16string_view types,
                        const std::u16string_view* extension, const GUID& client,
                        const file_dialog_params& params) {
  tess::com_ptr<IFileDialog> dialog;
  if (FAILED(create_file_dialog(save, dialog.put())) || !dialog) return std::nullopt;
  return run_file_dialog(*dialog, owner, types, extension, client, params);
}

}  // namespace

file_dialog_result show_save_file_dialog(HWND owner, std::u16string_view types,
                                         std::u16string_view default_extension, const GUID& client,
                                         const file_dialog_params& params) {
  return show(true, owner, types, &default_extension, client, params);
}

file_dialog_result show_open_file_dialog(HWND owner, std::u16string_view types, const GUID& client,
                                         const file_dialog_params& params) {
  return show(false, owner, types, nullptr, client, params);
}

}  // namespace vorn::ui
