// Our file dialog object: the state a caller sets, the modal dialog that shows the folder and
// lets the user choose, and the chosen item.

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/base/user_folders.hpp"
#include "platform/base/utf.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/edit.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/message_box.hpp"
#include "platform/window/windows.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/dialogs/file_dialog.hpp"
#include "vorn/ui/dialogs/rc/file_dialog.rh"
#include "vorn/ui/dialogs/win32_utils.hpp"
#include "vorn/ui/layout/dialog_layout_manager.hpp"

namespace vorn::ui {
namespace {

namespace fs = std::filesystem;
using windows::impl::message_record;

// Paths live as UTF-8 on the file system side and as UTF-16 in the controls and interface strings;
// these two helpers are where text crosses over.
fs::path to_path(std::u16string_view text) { return fs::path(tess::utf16_to_utf8(text)); }
std::u16string to_text(const fs::path& path) { return tess::utf8_to_utf16(path.string(), u'\uFFFD'); }

// The error_code overload makes a missing or unreadable path answer false instead of throwing into
// a message handler.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Allocates with malloc because the receiver releases the text with CoTaskMemFree, which calls
// std::free. The terminator is counted: "abc" takes 4 units, 8 bytes. Null means out of memory.
LPWSTR copy_for_caller(const std::u16string& text) {
  auto* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return copy;
}

// An existing file-system path.
class file_item : public com::details::object<file_item, IShellItem> {
 public:
  explicit file_item(std::u16string path) : path_(std::move(path)) {}
  HRESULT GetDisplayName(SIGDN form, LPWSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    // The output is already null here, so a caller that asks for another form gets an error and no
    // stale pointer.
    if (form != SIGDN_FILESYSPATH) return E_INVALIDARG;
    *name = copy_for_caller(path_);
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetAttributes(SFGAOF mask, SFGAOF* attributes) override {
    if (attributes == nullptr) return E_POINTER;
    *attributes = mask & SFGAO_FILESYSTEM;
    // S_OK means that each requested bit is present. A mask of SFGAO_FILESYSTEM plus another bit
    // yields just SFGAO_FILESYSTEM and S_FALSE.
    return *attributes == mask ? S_OK : S_FALSE;
  }
  const std::u16string& path() const { return path_; }

 private:
  std::u16string path_;
};

// The folder each client GUID saw last, for this process.
std::vector<std::pair<GUID, std::u16string>>& remembered_folders() {
  static std::vector<std::pair<GUID, std::u16string>> folders;
  return folders;
}

// One row of the list box. The name is kept without the slash shown after folders, so it can be
// joined to a path as it is.
struct list_entry {
  std::u16string name;  // ".." for the parent
  bool folder = false;
};

class file_dialog_object;

// Resizable, with a grip; the window size it opens with is its smallest.
class file_dialog_window : public windows::impl::dialog<file_dialog_window, IDD_FILE_DIALOG>,
                           public layout::details::dialog_layout_manager_winapi<file_dialog_window> {
 public:
  explicit file_dialog_window(file_dialog_object& owner);

 private:
  void initialise();
  void declare_layout();
  void show_folder(const fs::path& folder);
  bool matches(const std::u16string& name) const;
  void list_activated();
  void ok();
  bool accept(const fs::path& chosen);
  int message(const std::u16string& text, UINT type);

  // Show keeps the window as a local variable, so the object outlives this reference.
  file_dialog_object& object_;
  fs::path folder_;
  // Row i of the list box is entries_[i]; the handlers rely on that to turn a selection into an
  // entry.
  std::vector<list_entry> entries_;
};

// The setters just store values; the window reads them as a friend when Show runs and writes back
// the filter index and the result.
class file_dialog_object : public com::details::object<file_dialog_object, IFileDialog> {
 public:
  explicit file_dialog_object(bool save)
      : save_(save),
        options_(save ? FOS_OVERWRITEPROMPT | FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST | FOS_NOREADONLYRETURN
                      : FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST) {}

  HRESULT Show(HWND owner) override {
    // Dropping the earlier result first keeps a cancelled second Show from reporting the previous
    // choice.
    result_.reset();
    file_dialog_window window(*this);
    const INT_PTR end = window.run_modal(owner);
    if (end == -1) return E_FAIL;
    // The outcome is judged by result_, not by the dialog's end code: accept fills it before
    // closing, and cancelling leaves it empty.
    return result_ ? S_OK : HRESULT_FROM_WIN32(ERROR_CANCELLED);
  }
  HRESULT SetFileTypes(UINT count, const COMDLG_FILTERSPEC* filters) override {
    if (count > 0 && filters == nullptr) return E_INVALIDARG;
    // Names and patterns are copied into our own strings, so the caller's array may go away after
    // the call. A count of 0 removes the filters.
    types_.clear();
    for (UINT i = 0; i < count; ++i)
      types_.push_back(
          {filters[i].pszName ? filters[i].pszName : u"", filters[i].pszSpec ? filters[i].pszSpec : u""});
    return S_OK;
  }
  HRESULT SetFileTypeIndex(UINT index) override {
    // One-based and stored unchecked, since the types may be set later; initialise puts an index
    // outside the list back to 1.
    type_index_ = index;
    return S_OK;
  }
  HRESULT GetFileTypeIndex(UINT* index) override { return answer(index, type_index_); }
  HRESULT SetOptions(DWORD options) override {
    options_ = options;
    return S_OK;
  }
  HRESULT GetOptions(DWORD* options) override { return answer(options, options_); }
  HRESULT SetDefaultFolder(IShellItem* folder) override {
    LPWSTR path = nullptr;
    if (folder == nullptr || FAILED(folder->GetDisplayName(SIGDN_FILESYSPATH, &path))) return E_INVALIDARG;
    default_folder_ = path;
    // The path was allocated for us by GetDisplayName, so it is freed once default_folder_ holds
    // its own copy.
    CoTaskMemFree(path);
    return S_OK;
  }
  HRESULT SetFileName(LPCWSTR name) override {
    file_name_ = name != nullptr ? name : u"";
    return S_OK;
  }
  HRESULT SetTitle(LPCWSTR title) override {
    title_ = title != nullptr ? title : u"";
    return S_OK;
  }
  HRESULT SetOkButtonLabel(LPCWSTR label) override {
    ok_label_ = label != nullptr ? label : u"";
    return S_OK;
  }
  HRESULT GetResult(IShellItem** item) override {
    if (item == nullptr) return E_POINTER;
    *item = nullptr;
    // There is no item to hand out before a successful Show, nor after a cancelled one.
    if (!result_) return E_UNEXPECTED;
    return com::details::create_instance<file_item>(nullptr, IShellItem::iid, reinterpret_cast<void**>(item),
                                                    *result_);
  }
  HRESULT SetClientGuid(REFGUID guid) override {
    client_ = guid;
    return S_OK;
  }
  HRESULT SetDefaultExtension(LPCWSTR extension) override {
    default_extension_ = extension != nullptr ? extension : u"";
    // Stored without its dot, because ok adds one: ".txt" and "txt" both end up as "txt".
    if (!default_extension_.empty() && default_extension_.front() == u'.') default_extension_.erase(0, 1);
    return S_OK;
  }

 private:
  friend class file_dialog_window;

  template <class T>
  static HRESULT answer(T* out, T value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }

  // The remembered folder of this client, else the default folder, else the home folder.
  fs::path start_folder() const {
    // An all-zero GUID means that no client was set, so nothing is looked up. A remembered folder
    // that has since disappeared is passed over in favour of the next choice.
    if (client_ != GUID{})
      for (const auto& [guid, folder] : remembered_folders())
        if (guid == client_ && is_folder(to_path(folder))) return to_path(folder);
    if (!default_folder_.empty() && is_folder(to_path(default_folder_))) return to_path(default_folder_);
    if (const auto home = tess::home_folder(); home && is_folder(*home)) return *home;
    std::error_code ec;
    // Last resort when there is no usable home folder: the process's current directory.
    return fs::current_path(ec);
  }
  void remember(const fs::path& folder) {
    if (client_ == GUID{}) return;
    auto& folders = remembered_folders();
    // Updating an existing pair keeps one entry per client, which lets start_folder take the first
    // match.
    auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& e) { return e.first == client_; });
    if (it == folders.end()) it = folders.insert(folders.end(), {client_, {}});
    it->second = to_text(folder);
  }

  bool save_;
  DWORD options_;
  std::vector<file_type> types_;
  // One-based, as the interface has it; subtract 1 to index types_ or the combo box.
  UINT type_index_ = 1;
  std::u16string default_folder_, file_name_, title_, ok_label_, default_extension_;
  GUID client_{};
  // Empty until accept stores a choice; Show and GetResult both test it.
  std::optional<std::u16string> result_;
};

file_dialog_window::file_dialog_window(file_dialog_object& owner) : object_(owner) {
  install_layout_messages();
  add_message_table({
      {WM_INITDIALOG,
       [this](message_record& m) {
         initialise();
         m.result = FALSE;  // the focus is set
         return true;
       }},
      {WM_COMMAND,
       [this](message_record& m) {
         const int id = LOWORD(m.wparam), code = HIWORD(m.wparam);
         if (id == IDOK) {
           ok();
         } else if (id == IDCANCEL) {
           EndDialog(hwnd, IDCANCEL);
         } else if (id == IDC_FILE_LIST && code == LBN_DBLCLK) {
           list_activated();
         } else if (id == IDC_FILE_LIST && code == LBN_SELCHANGE) {
           const auto index = SendDlgItemMessageW(hwnd, IDC_FILE_LIST, LB_GETCURSEL, 0, 0);
           // LB_GETCURSEL gives a negative value when nothing is selected, so the sign is tested
           // before the cast to an unsigned index. Selecting a folder leaves the typed name alone.
           if (index >= 0 && std::size_t(index) < entries_.size() && !entries_[std::size_t(index)].folder)
             SetDlgItemTextW(hwnd, IDC_FILE_NAME, entries_[std::size_t(index)].name.c_str());
         } else if (id == IDC_FILE_TYPES && code == CBN_SELCHANGE) {
           const auto index = SendDlgItemMessageW(hwnd, IDC_FILE_TYPES, CB_GETCURSEL, 0, 0);
           // The combo box counts from 0 and type_index_ from 1. The index must be stored before
           // the folder is listed again, because matches reads it.
           if (index >= 0) object_.type_index_ = UINT(index + 1);
           show_folder(folder_);
         } else {
           // Other commands are reported as unhandled, so the dialog procedure returns FALSE for
           // them.
           return false;
         }
         m.result = 0;
         return true;
       }},
  });
}

// Ties the controls into one vertical chain from the folder line at the top to the buttons at the
// bottom edge. The list is the one link without a fixed height, so it takes up the change when the
// window is resized. Negative distances measure inwards from the parent's right or bottom edge.
void file_dialog_window::declare_layout() {
  using namespace layout;
  const control_id folder = IDC_FILE_FOLDER, list = IDC_FILE_LIST, name_label = IDC_FILE_NAME_LABEL,
                   name = IDC_FILE_NAME, types_label = IDC_FILE_TYPES_LABEL, types = IDC_FILE_TYPES,
                   ok = IDOK, cancel = IDCANCEL;
  add(layout_expr_combine(
      span(left_edge(folder), left_edge(parent_id), dlu7_x),
      span(right_edge(folder), right_edge(parent_id), -dlu7_x),
      span(top_edge(folder), top_edge(parent_id), dlu7_y), below_full_width(list, folder, dlu3_y),
      span(top_edge(name), bottom_edge(list), dlu7_y), span(top_edge(types), bottom_edge(name), dlu3_y),
      span(top_edge(ok), bottom_edge(types), dlu7_y),
      span(bottom_edge(cancel), bottom_edge(parent_id), -dlu7_y),
      span(right_edge(cancel), right_edge(parent_id), -dlu7_x), right_of(cancel, ok, dlu3_x),
      layout_control_item::heights(*this, {folder, name, types}), layout_control_item::size(*this, ok),
      layout_control_item::size(*this, cancel), layout_control_item::size(*this, name_label),
      layout_control_item::size(*this, types_label)));
  // Each label sits at the left margin, and its box fills the rest of the row, so a wider label
  // makes its box narrower.
  for (const auto& [label, box] : {std::pair{name_label, name}, std::pair{types_label, types}}) {
    add(layout_expr_combine(
        span(left_edge(label), left_edge(parent_id), dlu7_x), span(left_edge(box), right_edge(label), dlu3_x),
        span(right_edge(box), right_edge(parent_id), -dlu7_x), centred_vertically(label, box)));
  }
  update_layout(true);
}

// Runs from WM_INITDIALOG, when the controls exist. The filter index is corrected before
// show_folder, because the listing is filtered by it.
void file_dialog_window::initialise() {
  const bool folders = (object_.options_ & FOS_PICKFOLDERS) != 0;
  std::u16string title = object_.title_;
  if (title.empty()) title = folders ? u"Select Folder" : object_.save_ ? u"Save As" : u"Open";
  SetWindowTextW(hwnd, title.c_str());
  std::u16string ok = object_.ok_label_;
  if (ok.empty()) ok = folders ? u"Select Folder" : object_.save_ ? u"&Save" : u"&Open";
  SetDlgItemTextW(hwnd, IDOK, ok.c_str());
  if (folders) SetDlgItemTextW(hwnd, IDC_FILE_NAME_LABEL, u"Folder &name:");
  HWND types = GetDlgItem(hwnd, IDC_FILE_TYPES);
  for (const file_type& t : object_.types_)
    SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.name.c_str()));
  const bool has_types = !folders && !object_.types_.empty();
  if (has_types) {
    // With 3 types, an index of 0 or 5 becomes 1, so the first filter is selected.
    if (object_.type_index_ < 1 || object_.type_index_ > object_.types_.size()) object_.type_index_ = 1;
    SendMessageW(types, CB_SETCURSEL, object_.type_index_ - 1, 0);
  }
  // The type row is hidden when folders are picked or no types were given, as there is nothing to
  // choose.
  for (const int id : {IDC_FILE_TYPES, IDC_FILE_TYPES_LABEL})
    ShowWindow(GetDlgItem(hwnd, id), has_types ? SW_SHOW : SW_HIDE);
  SetDlgItemTextW(hwnd, IDC_FILE_NAME, object_.file_name_.c_str());
  show_folder(object_.start_folder());
  declare_layout();
  // The name box takes the focus once the dialog is active (activation restores the focus).
  HWND name = GetDlgItem(hwnd, IDC_FILE_NAME);
  SetFocus(name);
  // Selects the whole suggested name, so that typing replaces it.
  SendMessageW(name, EM_SETSEL, 0, -1);
  PostMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(name), TRUE);
}

// Tries the patterns of the current type in turn, ignoring case. For "*.jpg; *.PNG" and the file
// "a.png", "*.jpg" fails, the space before "*.PNG" is dropped, and that pattern matches. Without a
// valid current type each name passes.
bool file_dialog_window::matches(const std::u16string& name) const {
  if (object_.types_.empty() || object_.type_index_ < 1 || object_.type_index_ > object_.types_.size())
    return true;
  const std::string file = tess::utf16_to_utf8(name);
  std::u16string_view patterns = object_.types_[object_.type_index_ - 1].pattern;
  while (true) {
    const auto semicolon = patterns.find(u';');
    // Without a further semicolon the position is npos, and substr then takes the whole remainder.
    std::u16string_view one = patterns.substr(0, semicolon);
    while (!one.empty() && one.front() == u' ') one.remove_prefix(1);
    if (!one.empty() && fnmatch(tess::utf16_to_utf8(one).c_str(), file.c_str(), FNM_CASEFOLD) == 0)
      return true;
    if (semicolon == std::u16string_view::npos) return false;
    patterns.remove_prefix(semicolon + 1);
  }
}

// Makes `folder` the current one and rebuilds entries_ and the list box together, so that rows and
// entries stay in step. Handlers must not keep references into entries_ across this call.
void file_dialog_window::show_folder(const fs::path& folder) {
  folder_ = folder;
  entries_.clear();
  // The root "/" has no relative part and so gets no parent row.
  if (folder_.has_relative_path()) entries_.push_back({u"..", true});
  std::vector<list_entry> found;
  std::error_code ec;
  const bool folders_only = (object_.options_ & FOS_PICKFOLDERS) != 0;
  // An error while opening or advancing ends the loop without throwing; the entries read so far
  // are still shown.
  for (fs::directory_iterator it(folder_, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::u16string name = to_text(it->path().filename());
    // Names that begin with a dot are left out, whatever the filter says.
    if (name.empty() || name.front() == u'.') continue;
    std::error_code type_error;
    const bool folder_entry = it->is_directory(type_error);
    // Folders bypass the filter, so the user can still walk through them when the filter is
    // "*.txt".
    if (folder_entry || (!folders_only && matches(name))) found.push_back({name, folder_entry});
  }
  // Folders come before files, each group ordered without regard to ASCII case: folders "b" and
  // "A" with file "a.txt" give A, b, a.txt. The parent row is not in `found`, so it stays on top.
  std::sort(found.begin(), found.end(), [](const list_entry& a, const list_entry& b) {
    if (a.folder != b.folder) return a.folder;
    return tess::ascii_to_lower(a.name) < tess::ascii_to_lower(b.name);
  });
  entries_.insert(entries_.end(), found.begin(), found.end());
  HWND list = GetDlgItem(hwnd, IDC_FILE_LIST);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const list_entry& e : entries_) {
    const std::u16string shown = e.folder && e.name != u".." ? e.name + u"/" : e.name;
    // Rows are added in entries_ order; a list box that sorted them itself would break the link
    // between row and entry.
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
  }
  const std::u16string folder_text = to_text(folder_);
  SetDlgItemTextW(hwnd, IDC_FILE_FOLDER, folder_text.c_str());
}

void file_dialog_window::list_activated() {
  const auto index = SendDlgItemMessageW(hwnd, IDC_FILE_LIST, LB_GETCURSEL, 0, 0);
  if (index < 0 || std::size_t(index) >= entries_.size()) return;
  // A copy, not a reference: show_folder clears entries_ while the name is still needed.
  const list_entry e = entries_[std::size_t(index)];
  if (e.folder) {
    // From "/a/b", the parent row leads to "/a" and the row "c" to "/a/b/c".
    show_folder(e.name == u".." ? folder_.parent_path() : folder_ / to_path(e.name));
    SendDlgItemMessageW(hwnd, IDC_FILE_LIST, LB_SETCURSEL, 0, 0);
    return;
  }
  accept(folder_ / to_path(e.name));
}

int file_dialog_window::message(const std::u16string& text, UINT type) {
  const std::u16string caption = windows::window_text(hwnd);
  return MessageBoxW(hwnd, text.c_str(), caption.c_str(), type);
}

void file_dialog_window::ok() {
  // Enter arrives as IDOK too, so with the focus in the list it acts on the selected row and not
  // on the name box.
  if (GetFocus() == GetDlgItem(hwnd, IDC_FILE_LIST)) {
    list_activated();
    return;
  }
  const bool folders = (object_.options_ & FOS_PICKFOLDERS) != 0;
  const std::u16string typed = windows::window_text(GetDlgItem(hwnd, IDC_FILE_NAME));
  if (typed.empty()) {
    // An empty name means the folder on show when picking folders; otherwise the dialog simply
    // stays open.
    if (folders) accept(folder_);
    return;
  }
  fs::path chosen = to_path(typed);
  // A relative name counts from the folder on show, not from the process's current directory. In
  // "/a/b", "../x.txt" becomes "/a/x.txt"; the dots are resolved in the text alone, without
  // following links.
  if (chosen.is_relative()) chosen = folder_ / chosen;
  chosen = chosen.lexically_normal();
  if (is_folder(chosen)) {
    if (folders) {
      accept(chosen);
    } else {
      // Typing a folder while choosing a file opens that folder and empties the box for the file
      // name.
      show_folder(chosen);
      SetDlgItemTextW(hwnd, IDC_FILE_NAME, u"");
    }
    return;
  }
  if (folders) {
    message(typed + u"\nThe folder does not exist.", MB_OK | MB_ICONWARNING);
    return;
  }
  // Completes the name before accept runs, so that the overwrite question concerns the final file.
  // "report" with "*.txt;*.log" becomes "report.txt". "*.*" has a wildcard after the dot, so the
  // default extension is used instead.
  if (object_.save_ && !chosen.has_extension()) {
    std::u16string extension = object_.default_extension_;
    if (object_.type_index_ >= 1 && object_.type_index_ <= object_.types_.size()) {
      const std::u16string& pattern = object_.types_[object_.type_index_ - 1].pattern;
      const std::u16string first = pattern.substr(0, pattern.find(u';'));
      if (first.size() > 2 && first.starts_with(u"*.") &&
          first.find_first_of(u"*?", 2) == std::u16string::npos)
        extension = first.substr(2);
    }
    if (!extension.empty()) chosen += to_path(u"." + extension);
  }
  accept(chosen);
}

// Checks the choice against the options, then stores it and closes the dialog. On false the dialog
// stays open for another try. Folder choices skip the checks.
bool file_dialog_window::accept(const fs::path& chosen) {
  const DWORD options = object_.options_;
  const std::u16string shown = to_text(chosen);
  const bool folders = (options & FOS_PICKFOLDERS) != 0;
  if (!folders) {
    if ((options & FOS_PATHMUSTEXIST) != 0 && !is_folder(chosen.parent_path())) {
      message(shown + u"\nThe folder does not exist. Check the path and try again.", MB_OK | MB_ICONWARNING);
      return false;
    }
    const bool present = path_exists(chosen);
    if (!object_.save_ && (options & FOS_FILEMUSTEXIST) != 0 && !present) {
      message(shown + u"\nFile not found. Check the file name and try again.", MB_OK | MB_ICONWARNING);
      return false;
    }
    // Any answer other than Yes, including closing the box, keeps the dialog open and the result
    // unset.
    if (object_.save_ && present && (options & FOS_OVERWRITEPROMPT) != 0 &&
        message(shown + u" already exists.\nDo you want to replace it?", MB_YESNO | MB_ICONWARNING) != IDYES)
      return false;
  }
  object_.result_ = shown;
  // Stores the folder that contains the choice: picking "/a/b" remembers "/a", so the next dialog
  // of this client opens there.
  object_.remember(chosen.parent_path());
  EndDialog(hwnd, IDOK);
  return true;
}

}  // namespace

HRESULT create_file_dialog(bool save, IFileDialog** dialog) noexcept {
  return com::details::create_instance<file_dialog_object>(nullptr, IFileDialog::iid,
                                                           reinterpret_cast<void**>(dialog), save);
}

HRESULT SHCreateItemFromParsingName(LPCWSTR path, void*, REFIID riid, void** item) noexcept {
  if (item == nullptr) return E_POINTER;
  *item = nullptr;
  if (path == nullptr || *path == 0) return E_INVALIDARG;
  // The function is noexcept, so an exception from converting or allocating a path would end the
  // process if it were not turned into E_FAIL here.
  try {
    fs::path parsed = to_path(path);
    std::error_code ec;
    // A relative path is resolved against the process's current directory.
    if (parsed.is_relative()) parsed = fs::absolute(parsed, ec);
    if (ec || !path_exists(parsed)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return com::details::create_instance<file_item>(nullptr, riid, item, to_text(parsed.lexically_normal()));
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace vorn::ui
