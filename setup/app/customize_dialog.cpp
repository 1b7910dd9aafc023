// The Customize Installation dialog.
#include "setup/app/customize_dialog.hpp"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "platform/comctl/notify.hpp"
#include "platform/comctl/tree_view.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/edit.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/gfx/image_list.hpp"
#include "platform/shell/known_folders.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"
#include "setup/app/rc/wizard.rh"
#include "vorn/ui/dialogs/command_handlers.hpp"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/dialogs/file_dialog.hpp"

namespace setup::app {
namespace {

using vorn::windows::impl::message_record;

// The size test keeps a lone "/" from becoming empty: "/opt/app//" becomes "/opt/app", and "/"
// stays as it is.
std::u16string without_trailing_separator(std::u16string text) {
  while (text.size() > 1 && (text.back() == u'/' || text.back() == u'\\')) text.pop_back();
  return text;
}

// The nearest folder of `path` that exists.
std::filesystem::path existing_ancestor(std::filesystem::path path) {
  std::error_code ec;
  // The loop ends at the root because the root is its own parent. For "/opt/new/app" with just
  // "/opt" present it returns "/opt". A relative path with no existing part ends up empty.
  while (!path.empty() && !std::filesystem::exists(path, ec) && path != path.parent_path())
    path = path.parent_path();
  return path;
}

bool on_optical_disc(const std::filesystem::path& existing) {
  // When the file system cannot be queried the answer is false, so a failure here does not refuse
  // the folder by itself.
  struct statfs fs {};
  if (::statfs(existing.c_str(), &fs) != 0) return false;
  return fs.f_type == 0x9660 || fs.f_type == 0x15013346;  // ISO 9660, UDF
}

bool on_removable_drive(const std::filesystem::path& existing) {
  struct stat st {};
  if (::stat(existing.c_str(), &st) != 0) return false;
  const std::string device =
      "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  // A whole disk has its own "removable" file, while a partition has none and its disk is the
  // parent directory in sysfs. The second name therefore answers for partitions. Devices with
  // neither file, such as virtual file systems, count as fixed.
  for (const char* file : {"/removable", "/../removable"}) {
    std::ifstream in(device + file);
    int flag = 0;
    if (in >> flag) return flag != 0;
  }
  return false;
}

// The four check glyphs (clear, checked, clear disabled, checked disabled), `glyph` pixels
// square, centred in `cell`.
HIMAGELIST make_check_images(int cell, int glyph) {
  HIMAGELIST list = ImageList_Create(cell, cell, ILC_COLOR32, 4, 0);
  for (int image = 0; image < 4; ++image) {
    // Bit 0 of the image number means checked and bit 1 disabled; image_of builds its index with
    // the same bits, so the order of the images must not change.
    const bool checked = image & 1, disabled = image & 2;
    const std::uint32_t frame = disabled ? 0xFFA0A0A0 : 0xFF333333;
    const std::uint32_t fill = disabled ? 0xFFE6E6E6 : 0xFFFFFFFF;
    const std::uint32_t mark = disabled ? 0xFF8C8C8C : 0xFF1A1A1A;
    std::vector<std::uint32_t> pixels(std::size_t(cell * cell), 0);
    // The margin is the same on both axes: a 14 pixel glyph in a 16 pixel cell starts at 1,
    // leaving one clear pixel on each side.
    const int x0 = (cell - glyph) / 2, y0 = (cell - glyph) / 2;
    for (int y = 0; y < glyph; ++y)
      for (int x = 0; x < glyph; ++x) {
        const bool edge = x == 0 || y == 0 || x == glyph - 1 || y == glyph - 1;
        pixels[std::size_t((y0 + y) * cell + x0 + x)] = edge ? frame : fill;
      }
    if (checked) {
      // A tick: down from a third of the way, then up to the far corner.
      const int w = glyph - 6;
      // With glyph 14, w is 8 and the turn comes at i = 2: y goes from 7 down to 9, then up to 3
      // at i = 8, while x runs from 3 to 11.
      for (int i = 0; i <= w; ++i) {
        const int x = 3 + i;
        const int y = i <= w / 3 ? glyph / 2 + i : glyph / 2 + w / 3 - (i - w / 3) * 2 / 2;
        for (int t = 0; t < std::max(1, glyph / 7); ++t) {
          // The stroke is glyph / 7 pixels thick, at least one; the clamp keeps it off the frame's
          // top and bottom rows.
          const int yy = std::clamp(y + t - 1, 1, glyph - 2);
          pixels[std::size_t((y0 + yy) * cell + x0 + x)] = mark;
        }
      }
    }
    // The image list copies the icon's picture, so the icon is destroyed at once.
    if (HICON icon = tess::gfx::create_icon(cell, cell, pixels)) {
      ImageList_AddIcon(list, icon);
      DestroyIcon(icon);
    }
  }
  return list;
}

// One class per dialog resource: 134 the install form, 136 the change form.
template <int Id>
class customize_dialog final : public vorn::windows::impl::dialog<customize_dialog<Id>, Id> {
 public:
  using vorn::windows::impl::messages::add_message_table;
  using vorn::windows::impl::window_base::hwnd;

  // The package is held by reference and must outlive the dialog. Ticking features changes them in
  // the package at once and Cancel does not put them back, whereas the folder and the kind of
  // installation are written by accept.
  customize_dialog(package& pkg, float scale) : package_(pkg), scale_(scale) {
    add_message_table({
        {WM_INITDIALOG,
         [this](message_record& m) {
           initialise();
           m.result = TRUE;
           return true;
         }},
        {WM_NOTIFY, [this](message_record& m) { return on_notify(m); }},
        {WM_CLOSE,
         [this](message_record&) {
           EndDialog(hwnd, IDCANCEL);
           return true;
         }},
        {WM_NCDESTROY,
         [this](message_record&) {
           // The tree view does not own the list set with TVM_SETIMAGELIST, so the dialog frees it
           // when its window goes. Returning false lets the message go on to further handling.
           if (images_) ImageList_Destroy(images_);
           images_ = nullptr;
           return false;
         }},
    });
    add_message_table(vorn::windows::impl::command_table({
        {IDOK, [this](WORD) { accept(); }},
        {IDCANCEL, [this](WORD) { EndDialog(hwnd, IDCANCEL); }},
        {IDC_SETUP_FOLDER,
         [this](WORD code) {
           // EN_CHANGE also follows SetDlgItemTextW, so a folder put in by browse or kind_chosen
           // is checked in the same way as a typed one.
           if (code == EN_CHANGE) check_folder();
         }},
        {IDC_SETUP_BROWSE, [this](WORD) { browse(); }},
        {IDC_SETUP_FOR_ME, [this](WORD) { kind_chosen(false); }},
        {IDC_SETUP_PORTABLE, [this](WORD) { kind_chosen(false); }},
        {IDC_SETUP_FOR_ALL, [this](WORD) { kind_chosen(true); }},
        {IDC_SETUP_FEATURE_SET,
         [this](WORD code) {
           if (code == CBN_SELCHANGE) feature_set_chosen();
         }},
    }));
  }

 private:
  HWND item(int id) const { return GetDlgItem(hwnd, id); }
  std::u16string property(std::u16string_view name) const { return package_.get_property(name, true); }

  void initialise() {
    auto& cmd = package_.command_line();
    if (install_form_) {
      SetDlgItemTextW(hwnd, IDC_SETUP_FOLDER, without_trailing_separator(property(u"INSTALLDIR")).c_str());
      const auto names = package_.feature_set_names();
      // The item data tells the entries apart: 0 and up is an index into the package's feature
      // sets, -1 means the default states alone, and -2 is "Custom". "Custom" must be added last,
      // because entry_of_selection and toggle find it by position.
      for (std::size_t i = 0; i < names.size(); ++i) add_set(names[i], LPARAM(i));
      if (names.empty()) add_set(u"Default installation", -1);
      add_set(u"Custom", -2);
      SendMessageW(item(IDC_SETUP_FEATURE_SET), CB_SETCURSEL, WPARAM(entry_of_selection()), 0);
      // Portable is tested first, since accept stores a portable choice with machine set to 0,
      // which would otherwise read as a per-user installation.
      const int checked = cmd.portable       ? IDC_SETUP_PORTABLE
                          : cmd.machine != 0 ? IDC_SETUP_FOR_ALL
                                             : IDC_SETUP_FOR_ME;
      CheckRadioButton(hwnd, IDC_SETUP_FOR_ME, IDC_SETUP_PORTABLE, checked);
      // With the other two kinds disabled, the shield on the button tells a user without
      // administrator rights that elevation is coming.
      if (cmd.all_users_only) {
        EnableWindow(item(IDC_SETUP_FOR_ME), FALSE);
        EnableWindow(item(IDC_SETUP_PORTABLE), FALSE);
        SendMessageW(item(IDOK), BCM_SETSHIELD, 0, IsUserAnAdmin() ? 0 : 1);
      }
    } else {
      // The change form records what is installed, in the for_each order that current_selection
      // uses, so that refresh can compare the two lists bit by bit. The root is left out of both.
      if (feature_t* root = package_.feature_root())
        root->for_each([&](feature_t& f) {
          if (&f != root) installed_.push_back(f.installed != 0);
        });
      SendMessageW(item(IDOK), BCM_SETSHIELD, 0, cmd.machine == 1 && !IsUserAnAdmin() ? 1 : 0);
    }
    const int cell = GetSystemMetrics(SM_CXSMICON);
    // The glyph is 14 pixels times the scale but no larger than the cell: at scale 1.5 it would be
    // 21, and a 16 pixel cell limits it to 16.
    images_ = make_check_images(cell, std::min(cell, int(14 * scale_)));
    SendMessageW(item(IDC_SETUP_FEATURES), TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(images_));
    if (feature_t* root = package_.feature_root())
      for (auto& child : root->children) add_feature(*child, TVI_ROOT);
    if (!items_.empty())
      SendMessageW(item(IDC_SETUP_FEATURES), TVM_SELECTITEM, TVGN_CARET, LPARAM(items_.begin()->second));
    show_description(first_);
    refresh();
  }

  // The data is attached through the index CB_ADDSTRING returns, which stays right even if the
  // list places the entry elsewhere than at its end.
  void add_set(const std::u16string& name, LPARAM data) {
    const auto index = SendMessageW(item(IDC_SETUP_FEATURE_SET), CB_ADDSTRING, 0, LPARAM(name.c_str()));
    SendMessageW(item(IDC_SETUP_FEATURE_SET), CB_SETITEMDATA, WPARAM(index), data);
  }

  // The first entry of the feature-set list whose set gives the features' current selection;
  // "Custom" (the last) when none does. The selection is left as it was.
  int entry_of_selection() {
    // Each set is tried out on the real features: reset to the defaults, apply the set, compare
    // with the selection taken beforehand. No image is redrawn meanwhile, so the tree shows
    // nothing of it.
    HWND list = item(IDC_SETUP_FEATURE_SET);
    const int custom = int(SendMessageW(list, CB_GETCOUNT, 0, 0)) - 1;
    feature_t* root = package_.feature_root();
    if (root == nullptr) return custom;
    std::vector<std::uint8_t> saved;
    // Here the root is saved too, because the trial resets it along with the others. The restore
    // below relies on for_each visiting the features in the same order each time.
    root->for_each([&](feature_t& f) { saved.push_back(f.requested); });
    const std::vector<bool> current = current_selection();
    int found = custom;
    // The loop stops before "Custom" and at the first match, so of two sets with equal results the
    // earlier is shown.
    for (int entry = 0; entry < custom && found == custom; ++entry) {
      const auto data = SendMessageW(list, CB_GETITEMDATA, WPARAM(entry), 0);
      root->for_each([](feature_t& f) { f.requested = f.default_state; });
      if (data >= 0) package_.select_feature_set(std::size_t(data));
      if (current_selection() == current) found = entry;
    }
    std::size_t i = 0;
    root->for_each([&](feature_t& f) { f.requested = saved[i++]; });
    return found;
  }

  // The result indexes the list from make_check_images: a selected required feature gives 1 + 2 =
  // 3, the checked disabled glyph.
  static int image_of(const feature_t& f) { return (f.requested ? 1 : 0) + (f.required ? 2 : 0); }

  void add_feature(feature_t& f, HTREEITEM parent) {
    TVINSERTSTRUCTW insert;
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.itemex.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
    insert.itemex.pszText = const_cast<char16_t*>(f.name.c_str());
    // The item stores the feature's address, and items_ maps that address to the tree handle, so
    // the features must stay where they are while the dialog is open.
    insert.itemex.lParam = reinterpret_cast<LPARAM>(&f);
    insert.itemex.iImage = insert.itemex.iSelectedImage = image_of(f);
    // Bold marks features that are not installed yet, when the package is being changed.
    const bool bold = package_.command_line().operation == change_features && !f.installed;
    insert.itemex.state = bold ? TVIS_BOLD : 0;
    insert.itemex.stateMask = TVIS_BOLD;
    auto* added = reinterpret_cast<HTREEITEM>(
        SendMessageW(item(IDC_SETUP_FEATURES), TVM_INSERTITEMW, 0, LPARAM(&insert)));
    // If the insertion fails the feature's children are left out as well, since they would have no
    // item to hang from.
    if (added == nullptr) return;
    if (first_ == nullptr) first_ = &f;
    items_[&f] = added;
    for (auto& child : f.children) add_feature(*child, added);
    // Expanding comes after the children are added, because an item without children has nothing
    // to expand.
    SendMessageW(item(IDC_SETUP_FEATURES), TVM_EXPAND, TVE_EXPAND, LPARAM(added));
  }

  void show_image(feature_t& f) {
    const auto found = items_.find(&f);
    if (found == items_.end()) return;
    TVITEMW tv;
    tv.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tv.hItem = found->second;
    tv.iImage = tv.iSelectedImage = image_of(f);
    SendMessageW(item(IDC_SETUP_FEATURES), TVM_SETITEMW, 0, LPARAM(&tv));
  }

  // The map is keyed by feature, so the reverse lookup is a linear search. A null or unknown
  // handle gives null, which toggle ignores and show_description turns into an empty text.
  feature_t* feature_of(HTREEITEM tree_item) const {
    for (const auto& [f, h] : items_)
      if (h == tree_item) return f;
    return nullptr;
  }

  void show_description(const feature_t* f) {
    std::u16string text;
    if (f != nullptr) {
      text = f->description;
      // The size covers the feature and its selected children, so it changes as children are
      // ticked; toggle and feature_set_chosen call this again for that reason. A size of zero adds
      // no line.
      if (const auto n = feature_selected_size(*f); n > 0)
        text += u"\r\n\r\nSpace required: " + format_byte_size(n);
    }
    SetDlgItemTextW(hwnd, IDC_SETUP_DESCRIPTION, text.c_str());
  }

  std::vector<bool> current_selection() const {
    std::vector<bool> bits;
    if (feature_t* root = package_.feature_root())
      root->for_each([&](feature_t& f) {
        if (&f != root) bits.push_back(f.requested != 0);
      });
    return bits;
  }

  void refresh() {
    std::uint64_t total = package_.setup_files_size();
    if (feature_t* root = package_.feature_root()) {
      // The root's own components are counted whatever is selected, on top of the setup files. An
      // unselected top-level feature leaves out its whole subtree.
      for (const component_t* c : root->components) total += c ? c->size : 0;
      for (const auto& child : root->children)
        if (child->requested == 1) total += feature_selected_size(*child);
    }
    SetDlgItemTextW(hwnd, IDC_SETUP_TOTAL, (u"Total space required: " + format_byte_size(total)).c_str());
    // On the install form installed_ stays empty, so any package with a feature below the root
    // counts as different. On the change form the button turns off again once the ticks match what
    // is installed.
    const bool differs = current_selection() != installed_;
    // The folder check wins over a selection change: a refused folder keeps "Install" off.
    EnableWindow(item(IDOK), differs && (!install_form_ || folder_ok_) ? TRUE : FALSE);
  }

  void toggle(HTREEITEM tree_item) {
    feature_t* f = feature_of(tree_item);
    if (f == nullptr) return;
    // -1 flips the clicked feature and takes its children along. The callback redraws each feature
    // that was stored, which includes ancestors selected on the way up.
    set_feature_checked(*f, -1, true, [this](feature_t& changed) { show_image(changed); });
    show_description(f);
    if (install_form_) {
      // A hand-made choice moves the list to its last entry, "Custom". CB_SETCURSEL sends no
      // CBN_SELCHANGE, so feature_set_chosen does not run and undo the click.
      const auto count = SendMessageW(item(IDC_SETUP_FEATURE_SET), CB_GETCOUNT, 0, 0);
      SendMessageW(item(IDC_SETUP_FEATURE_SET), CB_SETCURSEL, WPARAM(count - 1), 0);
    }
    refresh();
  }

  bool on_notify(message_record& m) {
    const auto* header = reinterpret_cast<const NMHDR*>(m.lparam);
    if (header == nullptr || header->idFrom != IDC_SETUP_FEATURES) return false;
    HWND tree = item(IDC_SETUP_FEATURES);
    if (header->code == NM_CLICK) {
      TVHITTESTINFO hit;
      // NM_CLICK carries no position, so the cursor's is used, converted to the tree's client
      // coordinates as the hit test requires. A click on the label selects the item without
      // toggling it.
      GetCursorPos(&hit.pt);
      ScreenToClient(tree, &hit.pt);
      SendMessageW(tree, TVM_HITTEST, 0, LPARAM(&hit));
      if ((hit.flags & TVHT_ONITEMICON) && hit.hItem) toggle(hit.hItem);
    } else if (header->code == TVN_KEYDOWN) {
      const auto* key = reinterpret_cast<const NMTVKEYDOWN*>(m.lparam);
      // Space toggles the item that has the caret, the keyboard's counterpart to clicking the
      // glyph.
      if (key->wVKey == VK_SPACE)
        toggle(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)));
    } else if (header->code == TVN_SELCHANGEDW) {
      show_description(feature_of(reinterpret_cast<const NMTREEVIEWW*>(m.lparam)->itemNew.hItem));
    } else if (header->code == TVN_ITEMEXPANDEDW) {
      // Items stay expanded.
      const auto* change = reinterpret_cast<const NMTREEVIEWW*>(m.lparam);
      // The expansion is posted, not sent, so that it runs after the tree has finished the
      // collapse it is reporting.
      if (change->action & TVE_COLLAPSE)
        PostMessageW(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(change->itemNew.hItem));
    }
    // False in every case: the notifications are observed here and not claimed, leaving them to
    // further handling.
    return false;
  }

  void feature_set_chosen() {
    HWND list = item(IDC_SETUP_FEATURE_SET);
    const auto data = SendMessageW(list, CB_GETITEMDATA, WPARAM(SendMessageW(list, CB_GETCURSEL, 0, 0)), 0);
    // "Custom" stands for whatever is ticked now, so choosing it changes nothing.
    if (data == -2) return;
    // Sets are applied on top of the default states, as in entry_of_selection; without the reset,
    // ticks from the previous choice could remain. For -1 the defaults are the whole result.
    if (feature_t* root = package_.feature_root())
      root->for_each([](feature_t& f) { f.requested = f.default_state; });
    if (data >= 0) package_.select_feature_set(std::size_t(data));
    // The states were written without set_feature_checked and its callback, so each item's image
    // has to be refreshed here.
    for (auto& [f, h] : items_) show_image(*f);
    refresh();
    show_description(feature_of(
        reinterpret_cast<HTREEITEM>(SendMessageW(item(IDC_SETUP_FEATURES), TVM_GETNEXTITEM, TVGN_CARET, 0))));
  }

  std::u16string folder_text() const {
    // The extra character makes room for the terminating null that GetWindowTextW writes; the
    // resize then cuts the string to the count it returns.
    std::u16string text(std::size_t(GetWindowTextLengthW(item(IDC_SETUP_FOLDER))) + 1, u'\0');
    text.resize(std::size_t(GetWindowTextW(item(IDC_SETUP_FOLDER), text.data(), int(text.size()))));
    return text;
  }

  void check_folder() {
    // The kind matters to the verdict: a per-machine folder must lie outside $HOME, a per-user or
    // portable one must be writable. Any value of AllowRemovable that is not empty permits
    // removable drives.
    const bool machine = IsDlgButtonChecked(hwnd, IDC_SETUP_FOR_ALL) == BST_CHECKED;
    folder_ok_ = installation_folder_acceptable(folder_text(), machine, !property(u"AllowRemovable").empty());
    refresh();
  }

  void kind_chosen(bool machine) {
    const auto user = without_trailing_separator(property(u"INSTALLDIR_USER"));
    const auto all = without_trailing_separator(property(u"INSTALLDIR_MACHINE"));
    const auto text = folder_text();
    SendMessageW(item(IDOK), BCM_SETSHIELD, 0, machine && !IsUserAnAdmin() ? 1 : 0);
    // The folder is swapped when it still equals the other kind's default; a path the user entered
    // is kept. The separators are trimmed from both defaults because the field shows its folder
    // without one.
    if (machine && text == user) SetDlgItemTextW(hwnd, IDC_SETUP_FOLDER, all.c_str());
    if (!machine && text == all) SetDlgItemTextW(hwnd, IDC_SETUP_FOLDER, user.c_str());
    // The check is repeated even when the text stayed the same, because the new kind brings other
    // rules.
    check_folder();
  }

  // The folder picker runs modally on this thread.
  void browse() {
    vorn::ui::file_dialog_params params;
    params.options_set = vorn::ui::FOS_PICKFOLDERS | vorn::ui::FOS_FORCEFILESYSTEM;
    // The parameters hold a bare pointer into this string, so it must live until the picker
    // returns.
    const std::u16string current = folder_text();
    params.file_name = current.c_str();
    const auto chosen = vorn::ui::show_open_file_dialog(hwnd, u"", GUID{}, params);
    if (chosen && !chosen->path.empty()) SetDlgItemTextW(hwnd, IDC_SETUP_FOLDER, chosen->path.c_str());
  }

  void accept() {
    if (install_form_) {
      std::u16string folder = folder_text();
      // The property is stored with a closing "/", which initialise trims again for display:
      // "/opt/app" is saved as "/opt/app/". An empty text stays empty.
      if (!folder.empty() && folder.back() != u'/') folder += u'/';
      package_.set_property(u"INSTALLDIR", folder);
      auto& cmd = package_.command_line();
      if (IsDlgButtonChecked(hwnd, IDC_SETUP_FOR_ME) == BST_CHECKED) {
        cmd.machine = 0;
        cmd.portable = false;
      } else if (IsDlgButtonChecked(hwnd, IDC_SETUP_FOR_ALL) == BST_CHECKED) {
        cmd.machine = 1;
        cmd.portable = false;
      } else if (IsDlgButtonChecked(hwnd, IDC_SETUP_PORTABLE) == BST_CHECKED) {
        cmd.machine = 0;
        cmd.portable = true;
      }
    }
    EndDialog(hwnd, IDOK);
  }

  // As a compile-time constant it picks the form for each instantiation; the change form never
  // reads the folder or the kind of installation in accept.
  static constexpr bool install_form_ = Id == IDD_SETUP_CUSTOMIZE;
  package& package_;
  float scale_;
  HIMAGELIST images_ = nullptr;
  std::map<feature_t*, HTREEITEM> items_;
  // The first feature put into the tree, whose description is shown when the dialog opens.
  feature_t* first_ = nullptr;
  // The installed state of each feature below the root, filled on the change form and empty on the
  // install form.
  std::vector<bool> installed_;
  bool folder_ok_ = true;
};

}  // namespace

// Units step by 1024 and the limits belong to the larger unit: 1536 bytes give "1.50 KB", 2621440
// give "2.50 MB". Anything from 2^30 up is shown in GB.
std::u16string format_byte_size(std::uint64_t bytes) {
  char text[64];
  if (bytes < 1024)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else if (bytes < (1ull << 20))
    std::snprintf(text, sizeof text, "%.2f KB", double(bytes) / 1024.0);
  else if (bytes < (1ull << 30))
    std::snprintf(text, sizeof text, "%.2f MB", double(bytes) / double(1ull << 20));
  else
    std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / double(1ull << 30));
  return tess::utf8_to_utf16(text);
}

std::uint64_t feature_selected_size(const feature_t& f) {
  std::uint64_t n = 0;
  // The feature's own components count even if it is not selected itself; selection is tested for
  // the children. Empty component entries add nothing.
  for (const component_t* c : f.components) n += c ? c->size : 0;
  for (const auto& child : f.children)
    if (child->requested == 1) n += feature_selected_size(*child);
  return n;
}

void set_feature_checked(feature_t& f, int state, bool children,
                         const std::function<void(feature_t&)>& changed) {
  // The loop climbs from the feature to the root, and recursion covers the children. Ticking a
  // clear B under a clear A stores B and its children, then A, but not A's other children.
  // Clearing B stops there and leaves A selected.
  feature_t* at = &f;
  while (at != nullptr) {
    if (!at->required) {
      if (state == -1) {
        // The toggle is settled once, at the first feature that may change; its children then get
        // the same fixed state instead of each flipping its own.
        state = at->requested ? 0 : 1;
      } else if (at->requested == state) {
        // A feature already in the wanted state ends the walk, with its children and ancestors
        // left alone. This also stops a child's climb at the parent that has just been selected.
        return;
      }
      at->requested = std::uint8_t(state);
      if (changed) changed(*at);
    }
    if (children)
      for (auto& child : at->children) set_feature_checked(*child, state, true, changed);
    // A cleared feature asks nothing of its ancestors. Past this point the feature is selected, so
    // its parent is selected too, without touching the parent's other children.
    if (at->requested == 0) return;
    at = at->parent;
    state = 1;
    children = false;
  }
}

bool installation_folder_acceptable(std::u16string_view folder, bool machine, bool allow_removable) {
  // At least four characters are needed, so "/" and very short names such as "/ab" are refused.
  if (folder.size() < 4 || folder[0] != u'/') return false;
  if (folder.find(u"//", 1) != std::u16string_view::npos) return false;
  for (char16_t c : folder)
    if (c < 0x20 || c == 0x7F || c == u'*' || c == u'?') return false;
  const std::filesystem::path path(tess::utf16_to_utf8(folder));
  // The folder need not exist yet, so the disc, drive and write tests look at the nearest existing
  // folder, where it would be created.
  const auto existing = existing_ancestor(path);
  if (on_optical_disc(existing)) return false;
  if (!allow_removable && on_removable_drive(existing)) return false;
  if (machine) {
    const auto home = tess::get_environment_variable("HOME");
    if (home && !home->empty()) {
      const auto inside = std::filesystem::path(*home).lexically_normal();
      const auto target = path.lexically_normal();
      // Whole path components are compared. With HOME "/home/u", the folder "/home/u/app" matches
      // to the end and is refused, while "/home/us" differs in its second name and passes.
      // Normalising first resolves "..", so "/opt/../home/u" is refused too.
      auto [end, unused] = std::mismatch(inside.begin(), inside.end(), target.begin(), target.end());
      if (end == inside.end()) return false;
    }
    // Write access is not asked for per machine, since the installation may run with more rights
    // than this process; the shield on the button announces that.
    return true;
  }
  return ::access(existing.c_str(), W_OK) == 0;
}

int show_customize_dialog(package& pkg, bool install_form, float scale, HWND owner) {
  // The form is a template argument, so each one is its own class with its own dialog resource.
  if (install_form) {
    customize_dialog<IDD_SETUP_CUSTOMIZE> dialog(pkg, scale);
    return int(dialog.run_modal(owner));
  }
  customize_dialog<IDD_SETUP_CHANGE> dialog(pkg, scale);
  return int(dialog.run_modal(owner));
}

}  // namespace setup::app
