/*
 * Edits toolbars live: one list shows the entries of the toolbar picked in a combo box, the other
 * the commands of the picked category. Edits go straight into the command list held by `list_` and
 * are announced with UpdateCommands, while a snapshot taken at initialisation lets cancel load the
 * earlier toolbars back. A row of the entries list carries its index in `entries_` as item data,
 * and the handlers go through that index, because some entries have no row and row numbers can
 * differ from it. Rows of the other list carry the command id.
 */
#include "vintrop/settings_ui/commands_page.hpp"

#include <algorithm>
#include <cmath>

#include "platform/comctl/list_view.hpp"
#include "platform/comctl/notify.hpp"
#include "platform/comctl/trackbar.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/gfx/drag_image.hpp"
#include "platform/window/atoms.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/settings_files/main_window_services.hpp"
#include "vintrop/settings_ui/command_texts.hpp"
#include "vintrop/settings_ui/detail/list_drag.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/settings_ui/new_toolbar_dialog.hpp"
#include "vintrop/sites/general/show_message_box.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vintrop/sites/vector/vector_site.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"

namespace vorn::settings {

namespace {

using vorn::commands::separator_id;

constexpr std::uint32_t title_id = 0x7DEF78CA;
constexpr std::uint32_t all_commands_id = 0x0D232E22;
constexpr std::uint32_t default_icon = 0x10D5412E;
constexpr std::uint32_t creation_failed_id = 0xCBC1CB6E;
constexpr std::uint32_t invalid_name_id = 0xE411E84A;
constexpr std::uint32_t exists_id = 0xE98542EC;
constexpr std::uint32_t deletion_failed_id = 0x8CF55C97;
constexpr std::uint32_t cannot_delete_id = 0xD32BD9B7;
constexpr std::uint32_t user_toolbar_kind = 0x13;
// Includes one place for a terminator, so on_move keeps at most 199 characters of a row's text.
constexpr int move_text_buffer = 200;

void ensure_visible(HWND list, int row) { SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(row), FALSE); }

int row_image(HWND list, int row) {
  LVITEMW item;
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item.iImage;
}

// `pszText` is a non-const pointer, hence the local copy; the list view stores its own text, so
// the copy may end with the call.
void set_row(HWND list, int row, const std::u16string& text, int image) {
  std::u16string copy = text;
  LVITEMW item;
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = row;
  item.pszText = copy.data();
  item.iImage = image;
  SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// Gives 0 when the name has no atom. Unlike AddAtomW it neither creates one nor adds a reference,
// so a mere check leaves nothing to undo.
WORD find_atom(const std::u16string& name) { return FindAtomW(name.c_str()); }

// Only ids from 0xC000 up are string atoms with a reference count. Lower values, among them the 0
// that stands for "no toolbar", are ignored.
void drop_atom(WORD id) {
  if (id >= 0xC000) DeleteAtomW(id);
}

}  // namespace

commands_page::commands_page(vorn::commands::ICommandSiteCustomize* site, vorn::string_catalog* catalog)
    : basic_settings_page(catalog), site_(site) {
  install_layout_messages();
  add_message_table({
      {WM_INITDIALOG,
       [this](vorn::windows::impl::message_record& m) {
         initialise();
         // FALSE tells the dialog manager not to set the keyboard focus to the default control.
         m.result = FALSE;
         return true;
       }},
      {WM_COMMAND,
       [this](vorn::windows::impl::message_record& m) {
         const WORD id = LOWORD(m.wparam), code = HIWORD(m.wparam);
         switch (id) {
           case IDC_CMDS_CATEGORY:
             // Combo boxes report other events under the same id. CB_SETCURSEL sends no
             // CBN_SELCHANGE, so code that changes a selection itself must also call the refill.
             if (code != CBN_SELCHANGE) return false;
             on_change_category();
             return true;
           case IDC_CMDS_TOOLBAR:
             if (code != CBN_SELCHANGE) return false;
             fill_toolbar_commands();
             return true;
           case IDC_CMDS_ADD:
             on_add();
             return true;
           case IDC_CMDS_REMOVE:
             on_remove();
             return true;
           case IDC_CMDS_UP:
             on_move(-1);
             return true;
           case IDC_CMDS_DOWN:
             on_move(1);
             return true;
           case IDC_CMDS_CLEAR:
             on_clear();
             return true;
           case IDC_CMDS_GROUP:
             on_new_group();
             return true;
           case IDC_CMDS_RESET:
             on_reset();
             return true;
           case IDC_CMDS_NEW:
             on_new_toolbar();
             return true;
           case IDC_CMDS_DELETE:
             on_delete_toolbar();
             return true;
           case IDC_CMDS_CLIP:
           case IDC_CMDS_WRAP:
             if (!site_) return true;
             // Both radio buttons end up here, so the mode comes from which one is checked now,
             // not from the id that was clicked: Clip is mode 0, Wrap is mode 1.
             if (SendDlgItemMessageW(hwnd, IDC_CMDS_CLIP, BM_GETCHECK, 0, 0) == BST_CHECKED)
               site_->SetRebarMode(0);
             else if (SendDlgItemMessageW(hwnd, IDC_CMDS_WRAP, BM_GETCHECK, 0, 0) == BST_CHECKED)
               site_->SetRebarMode(1);
             modified();
             return true;
           case IDHELP:
             show_help();
             return true;
           default:
             return false;
         }
       }},
      {WM_HSCROLL,
       [this](vorn::windows::impl::message_record& m) {
         // A window's own scroll bar sends a null lparam, which would match a null `size_`; the
         // second test rules that out. The position is then asked of the trackbar, since only some
         // scroll codes carry it in wparam.
         if (reinterpret_cast<HWND>(m.lparam) != size_ || size_ == nullptr || !site_) return false;
         site_->SetToolbarScale(button_scale_at(int(SendMessageW(size_, TBM_GETPOS, 0, 0))));
         modified();
         return true;
       }},
      {WM_NOTIFY,
       [this](vorn::windows::impl::message_record& m) {
         const auto* header = reinterpret_cast<const NMHDR*>(m.lparam);
         if (header == nullptr) return false;
         if (header->code == PSN_HELP) {
           show_help();
           return true;
         }
         if (header->idFrom != IDC_CMDS_ENTRIES && header->idFrom != IDC_CMDS_ALL) return false;
         const bool entries = header->idFrom == IDC_CMDS_ENTRIES;
         if (header->code == LVN_ITEMCHANGED) {
           const auto* change = reinterpret_cast<const NMLISTVIEW*>(m.lparam);
           // Moving the selection notifies for the row that loses it and for the row that gains
           // it; only the gaining one is acted on.
           if ((change->uNewState & LVIS_SELECTED) == 0) return true;
           if (entries)
             update_edit_buttons();
           else
             update_description();
           return true;
         }
         // A double click can also land outside the rows; on_remove and on_add return when nothing
         // is selected.
         if (header->code == NM_DBLCLK) {
           if (entries)
             on_remove();
           else
             on_add();
           return true;
         }
         if (header->code == LVN_BEGINDRAG) {
           on_begin_drag(header->hwndFrom, reinterpret_cast<const NMLISTVIEW*>(m.lparam)->iItem);
           return true;
         }
         return false;
       }},
  });
}

commands_page::~commands_page() {
  if (images_ != nullptr) ImageList_Destroy(images_);
}

std::u16string commands_page::get_title() { return detail::catalog_text(catalog_, title_id, u"Commands"); }

void commands_page::cancel() {
  // The snapshot is absent when initialise stopped early, for indexing or for lack of a site;
  // there is nothing to put back then.
  if (!snapshot_ || !site_) return;
  site_->LoadToolbars(snapshot_.get());
}

void commands_page::modified() { set_modified(); }

void commands_page::initialise() {
  prepare_window();
  toolbars_ = GetDlgItem(hwnd, IDC_CMDS_TOOLBAR);
  categories_ = GetDlgItem(hwnd, IDC_CMDS_CATEGORY);
  entries_list_ = GetDlgItem(hwnd, IDC_CMDS_ENTRIES);
  all_list_ = GetDlgItem(hwnd, IDC_CMDS_ALL);
  size_ = GetDlgItem(hwnd, IDC_CMDS_SIZE);
  const std::u16string all = detail::catalog_text(catalog_, all_commands_id, u"All commands");
  SendMessageW(categories_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(all.c_str()));
  SendMessageW(size_, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
  // With indexing() on or without a site, the page stops here: no snapshot, no filled lists, no
  // layout.
  if (indexing() || !site_) return;
  // Must come before anything can be edited, since cancel loads exactly this state. The categories
  // follow before refresh, which selects the first one and lists its commands.
  snapshot_ = site_->SaveToolbars();
  site_->EnumCategories([this](std::u16string_view category) {
    const std::u16string text(category);
    SendMessageW(categories_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  });
  refresh();
  add_layout();
}

void commands_page::on_layout_dpi_changed() {
  // No image list means the page has not been filled yet, and filling it will use the new DPI
  // anyway. Otherwise the icons must be rendered at the new size; the refresh also puts both combo
  // boxes back to their first item.
  if (images_ != nullptr) refresh();
}

// Rebuilds all that the page shows from the site's present state: toolbar names, icons, button
// size, rebar mode and both lists. It runs at start, after a reset and after a DPI change, so it
// must not rely on what the controls held before.
void commands_page::refresh() {
  if (!site_) return;
  SendMessageW(toolbars_, CB_RESETCONTENT, 0, 0);
  std::vector<std::pair<std::u16string, WORD>> lists;
  site_->EnumCommandLists(
      [&](std::u16string_view, WORD id, const std::shared_ptr<vorn::commands::command_list_impl>& list) {
        if (list) lists.emplace_back(list->get_name(), id);
      },
      0x3);
  std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, id] : lists) {
    // The returned index is where the item really went, so the id is attached to the right name
    // even if the combo box sorts by its own rules. fill_toolbar_commands and on_delete_toolbar
    // find the list through this id.
    const auto at = SendMessageW(toolbars_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageW(toolbars_, CB_SETITEMDATA, WPARAM(at), LPARAM(id));
  }
  // Has to precede the filling of the lists below, because each row stores an image index taken
  // from `icon_index_`.
  init_image_list();
  SendMessageW(size_, TBM_SETPOS, TRUE, LPARAM(button_position_of(site_->GetToolbarScale())));
  const int mode = site_->GetRebarMode();
  SendDlgItemMessageW(hwnd, IDC_CMDS_CLIP, BM_SETCHECK, mode == 0 ? BST_CHECKED : BST_UNCHECKED, 0);
  SendDlgItemMessageW(hwnd, IDC_CMDS_WRAP, BM_SETCHECK, mode == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
  detail::ensure_single_column(entries_list_);
  detail::ensure_single_column(all_list_);
  SendMessageW(categories_, CB_SETCURSEL, 0, 0);
  on_change_category();
  SendMessageW(toolbars_, CB_SETCURSEL, 0, 0);
  // Enabled whenever there is a toolbar at all; whether the selected one may be deleted is checked
  // in on_delete_toolbar.
  EnableWindow(GetDlgItem(hwnd, IDC_CMDS_DELETE), SendMessageW(toolbars_, CB_GETCOUNT, 0, 0) > 0);
  fill_toolbar_commands();
}

// Renders the icons for the window's current DPI into a new image list. Existing rows keep their
// old image indexes, so the caller has to refill both lists afterwards, as refresh does.
void commands_page::init_image_list() {
  icon_index_.clear();
  // Both lists let go of the old image list before it is destroyed below.
  SendMessageW(entries_list_, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
  SendMessageW(all_list_, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
  const int size = int(vorn::windows::small_icon_size_for_dpi(vorn::windows::dpi_for_window(hwnd)));
  HIMAGELIST fresh = ImageList_Create(size, size, ILC_COLOR32, 1, 1);
  if (images_ != nullptr) ImageList_Destroy(images_);
  images_ = fresh;
  auto icons = detail::site_interface<vorn::IVectorSite>();
  auto add_icon = [&](std::uint32_t id) {
    HICON icon = icons ? icons->render_hicon(id, size, size, 0) : nullptr;
    // Index -1 appends. The image list keeps its own copy of the picture, so the icon is destroyed
    // right after; -1 comes back when rendering or adding failed.
    const int at = icon != nullptr && images_ != nullptr ? ImageList_ReplaceIcon(images_, -1, icon) : -1;
    if (icon != nullptr) DestroyIcon(icon);
    return at;
  };
  // Must be added first: index 0 is the fallback used below and in image_of.
  add_icon(default_icon);
  site_->EnumCommands(
      u"",
      [&](const vorn::commands::command& c) {
        // Commands that share an icon share one image. An icon that could not be added is recorded
        // as 0, so its commands show the default image and it is not rendered again for the next
        // command.
        if (c.icon == 0 || icon_index_.count(c.icon) != 0) return;
        const int at = add_icon(c.icon);
        icon_index_[c.icon] = at >= 0 ? at : 0;
      },
      true);
  SendMessageW(entries_list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
  SendMessageW(all_list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
}

int commands_page::image_of(const vorn::commands::command& command) const {
  // Without an icon of its own, a control item shows the default image at index 0, and other
  // commands show none.
  if (command.icon == 0) return (command.flags & vorn::commands::command_control_item) ? 0 : I_IMAGENONE;
  const auto it = icon_index_.find(command.icon);
  return it != icon_index_.end() ? it->second : 0;
}

void commands_page::on_change_category() {
  if (!site_) return;
  const std::u16string selected =
      detail::combo_item_text(categories_, SendMessageW(categories_, CB_GETCURSEL, 0, 0));
  SendMessageW(all_list_, LVM_DELETEALLITEMS, 0, 0);
  // Compared with the same catalog text that initialise put into the combo box, so the test holds
  // in whatever language the catalog supplies.
  const bool all = selected == detail::catalog_text(catalog_, all_commands_id, u"All commands");
  int row = 0;
  site_->EnumCommands(
      all ? std::u16string_view() : std::u16string_view(selected),
      [&](const vorn::commands::command& c) {
        detail::insert_list_row(all_list_, row++, command_display_text(c), image_of(c), LPARAM(c.id));
      },
      true);
  // Autosizing measures the rows present, so it comes after the last insertion.
  SendMessageW(all_list_, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
  // Deleting the rows also removed the selection, so the old description must go and Add must be
  // disabled.
  update_description();
}

// Opens the list of the selected toolbar in `list_` and rebuilds `entries_` and the rows from it.
// With no selection, or when the lookup throws, `list_` stays null and both are left empty; the
// edit handlers test `list_` before they act.
void commands_page::fill_toolbar_commands() {
  SendMessageW(entries_list_, LVM_DELETEALLITEMS, 0, 0);
  list_.reset();
  entries_.clear();
  const auto selected = SendMessageW(toolbars_, CB_GETCURSEL, 0, 0);
  if (selected >= 0 && site_) {
    try {
      list_ =
          site_->GetCommandList(WORD(SendMessageW(toolbars_, CB_GETITEMDATA, WPARAM(selected), 0)), false, 0);
    } catch (...) {
      list_.reset();
    }
  }
  if (list_) entries_ = list_->get_command_ids(true);
  int row = 0;
  // Placeholders and ids whose lookup throws get no row but keep their place in `entries_`. For
  // entries A, placeholder, separator, B, the rows 0, 1, 2 carry the indexes 0, 2, 3.
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    if (entries_[e] == separator_id) {
      detail::insert_list_row(entries_list_, row++, separator_row_text, I_IMAGENONE, LPARAM(e));
      continue;
    }
    try {
      const auto& c = site_->GetCommand(entries_[e]);
      if (c.flags & vorn::commands::command_placeholder) continue;
      detail::insert_list_row(entries_list_, row++, command_display_text(c), image_of(c), LPARAM(e));
    } catch (...) {
    }
  }
  SendMessageW(entries_list_, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
  update_edit_buttons();
}

// Up is off on the first row and Down on the last, so with a single row both are off. Call it
// after each change to the rows, since the row count matters as much as the selection.
void commands_page::update_edit_buttons() {
  const int row = detail::list_selection(entries_list_);
  const int count = detail::list_count(entries_list_);
  const bool any = row >= 0;
  EnableWindow(GetDlgItem(hwnd, IDC_CMDS_REMOVE), any);
  EnableWindow(GetDlgItem(hwnd, IDC_CMDS_GROUP), any);
  EnableWindow(GetDlgItem(hwnd, IDC_CMDS_UP), any && row != 0);
  EnableWindow(GetDlgItem(hwnd, IDC_CMDS_DOWN), any && row != count - 1);
}

void commands_page::update_description() {
  const int row = detail::list_selection(all_list_);
  // Add needs both a chosen command and an open toolbar list to put it in.
  EnableWindow(GetDlgItem(hwnd, IDC_CMDS_ADD), row >= 0 && list_ != nullptr);
  std::u16string description;
  if (row >= 0 && site_) {
    try {
      description = site_->GetCommand(WORD(detail::list_data(all_list_, row))).description;
    } catch (...) {
    }
  }
  SetDlgItemTextW(hwnd, IDC_CMDS_DESCRIPTION, description.c_str());
}

// The place in the command list where a new entry goes: before the selected row's entry, or at the
// end without a selection. With rows carrying 0, 2, 3, selecting row 1 gives 2, not 1.
std::size_t commands_page::insert_position() const {
  const int row = detail::list_selection(entries_list_);
  if (row >= 0) return std::size_t(detail::list_data(entries_list_, row));
  return list_ ? list_->entry_count() : 0;
}

// Reloads the rows after an insertion or a move, which may shift any index. The refill drops the
// selection, so callers read their row beforehand and pass it in; without a usable row, the view
// only scrolls to the end. Callers must have checked `site_`.
void commands_page::after_list_edit(std::optional<int> row) {
  site_->UpdateCommands();
  fill_toolbar_commands();
  const int count = detail::list_count(entries_list_);
  if (!row || *row < 0 || *row >= count) {
    if (count > 0) ensure_visible(entries_list_, count - 1);
  } else {
    detail::select_list_row(entries_list_, *row);
    SetFocus(entries_list_);
    ensure_visible(entries_list_, *row);
  }
  modified();
}

void commands_page::on_add() {
  const int source = detail::list_selection(all_list_);
  if (source < 0 || !list_ || !site_) return;
  const int row = detail::list_selection(entries_list_);
  try {
    list_->insert_command_at(WORD(detail::list_data(all_list_, source)), insert_position());
  } catch (...) {
    return;
  }
  // The same row number is selected again and now belongs to the new entry if that has a row:
  // adding X with row 2 selected shows X in row 2 and the former entry in row 3. The next Add
  // therefore goes before X.
  after_list_edit(row >= 0 ? std::optional<int>(row) : std::nullopt);
}

// Puts a separator before the selected row. on_begin_drag calls it too, after selecting the
// dragged row.
void commands_page::on_new_group() {
  if (!list_ || !site_) return;
  const int row = detail::list_selection(entries_list_);
  try {
    list_->insert_separator_at(insert_position());
  } catch (...) {
    return;
  }
  after_list_edit(row >= 0 ? std::optional<int>(row) : std::nullopt);
}

// Takes the entry out of the command list, the row and `entries_` in step instead of refilling, so
// the remaining rows only need their indexes corrected.
void commands_page::on_remove() {
  const int row = detail::list_selection(entries_list_);
  if (row < 0 || !list_ || !site_) return;
  const auto entry = std::size_t(detail::list_data(entries_list_, row));
  if (entry >= entries_.size()) return;
  try {
    list_->remove_at(entry);
  } catch (...) {
    return;
  }
  SendMessageW(entries_list_, LVM_DELETEITEM, WPARAM(row), 0);
  entries_.erase(entries_.begin() + std::ptrdiff_t(entry));
  site_->UpdateCommands();
  const int count = detail::list_count(entries_list_);
  // The entries behind the removed one moved up by one, so the rows from here on carry an index
  // one too high. Of rows with 0, 2, 3, removing the middle one leaves 0, 3, which becomes 0, 2.
  for (int r = row; r < count; ++r) {
    LVITEMW item;
    item.mask = LVIF_PARAM;
    item.iItem = r;
    item.lParam = detail::list_data(entries_list_, r) - 1;
    SendMessageW(entries_list_, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  if (count > 0) {
    // Selects the row that took the removed one's place, or the last row: after removing row 2 of
    // three, min(2, 1) selects row 1.
    const int next = std::min(row, count - 1);
    detail::select_list_row(entries_list_, next);
    ensure_visible(entries_list_, next);
  }
  update_edit_buttons();
  modified();
}

// Swaps the selected entry with that of the neighbouring row, `delta` being -1 or 1. Entries
// without a row stay where they are: with rows carrying 0, 2, 3, moving row 1 up swaps entries 0
// and 2 and leaves 1 alone.
void commands_page::on_move(int delta) {
  const int row = detail::list_selection(entries_list_);
  const int other = row + delta;
  // `row` is tested by itself because no selection (-1) with a delta of 1 gives 0, which looks
  // like a valid neighbour.
  if (row < 0 || other < 0 || other >= detail::list_count(entries_list_) || !list_ || !site_) return;
  const auto a = std::size_t(detail::list_data(entries_list_, row));
  const auto b = std::size_t(detail::list_data(entries_list_, other));
  if (a >= entries_.size() || b >= entries_.size()) return;
  try {
    list_->swap_items(a, b);
  } catch (...) {
    return;
  }
  std::swap(entries_[a], entries_[b]);
  site_->UpdateCommands();
  // Texts go through a buffer of 200 characters, as the rows hold them.
  auto cut = [](std::u16string text) {
    if (text.size() > move_text_buffer - 1) text.resize(move_text_buffer - 1);
    return text;
  };
  // Both texts and images are read before either row is written. The rows' item data is not
  // swapped: it names a position in `entries_`, and the contents of the two positions have already
  // changed places.
  const std::u16string text_a = cut(detail::list_text(entries_list_, row));
  const std::u16string text_b = cut(detail::list_text(entries_list_, other));
  const int image_a = row_image(entries_list_, row), image_b = row_image(entries_list_, other);
  set_row(entries_list_, row, text_b, image_b);
  set_row(entries_list_, other, text_a, image_a);
  detail::select_list_row(entries_list_, other);
  ensure_visible(entries_list_, other);
  update_edit_buttons();
  modified();
}

// Empties the toolbar but keeps `list_` open, so commands can be added to it at once; without
// rows, insert_position gives the end of the list.
void commands_page::on_clear() {
  if (!list_ || !site_) return;
  list_->clear();
  site_->UpdateCommands();
  SendMessageW(entries_list_, LVM_DELETEALLITEMS, 0, 0);
  entries_.clear();
  update_edit_buttons();
  modified();
}

void commands_page::on_reset() {
  if (auto* services = vorn::services::process_services)
    services->query_service(vintrop::settings_files::reset_toolbars_service, nullptr, nullptr);
  // The list shown may no longer be the registered one, so everything is read again from the site
  // instead of patching the rows.
  refresh();
  modified();
}

std::int32_t commands_page::message(std::uint32_t caption_id, std::u16string_view caption,
                                    std::uint32_t text_id, std::u16string_view text) {
  const std::u16string caption_text = detail::catalog_text(catalog_, caption_id, caption);
  const std::u16string body = detail::catalog_text(catalog_, text_id, text);
  vorn::ui::message_box_options options;
  options.caption = caption_text;
  options.icon = 1;
  // When the hook is set it answers in place of the real message box.
  if (message_box_) return message_box_(hwnd, body, options);
  return vintrop::sites::show_message_box(hwnd, body, options);
}

// Creates a toolbar in steps: get a name, refuse one in use, register the two atoms, create the
// command list, then the toolbar that shares it. The combo box is touched only after all of that
// has succeeded.
void commands_page::on_new_toolbar() {
  if (!site_) return;
  std::optional<std::u16string> entered;
  if (name_prompt_) {
    entered = name_prompt_(hwnd);
  } else {
    new_toolbar_dlg dialog(catalog_);
    if (dialog.run_modal(hwnd) == IDOK) entered = dialog.name();
  }
  if (!entered || entered->empty()) return;
  const std::u16string name = entered->substr(0, 259);
  auto refuse_existing = [&] {
    message(creation_failed_id, u"Toolbar Creation Failed", exists_id,
            u"The toolbar with the name you specified already exists.");
  };
  if (name.front() == u'#') {
    message(creation_failed_id, u"Toolbar Creation Failed", invalid_name_id,
            u"Invalid toolbar name. Valid name must start with a letter.");
    return;
  }
  // The search ignores case, so "Main" is refused when "main" exists; -1 makes it start at the
  // first item.
  if (SendMessageW(toolbars_, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(name.c_str())) >= 0) {
    refuse_existing();
    return;
  }
  // A toolbar or list already registered under these names (one the combo box does not show)
  // would be taken over or renamed.
  const std::u16string list_name = u"cmdlist-" + name, toolbar_name = u"tb-" + name;
  // An atom can exist without anything registered under it, so the site is asked as well; a lookup
  // that throws counts as not registered.
  auto registered = [](auto&& lookup) {
    try {
      return lookup() != nullptr;
    } catch (...) {
      return false;
    }
  };
  const WORD known_toolbar = find_atom(toolbar_name), known_list = find_atom(list_name);
  if ((known_toolbar != 0 && registered([&] { return site_->GetVisList(known_toolbar); })) ||
      (known_list != 0 && registered([&] { return site_->GetCommandList(known_list, false, 0); }))) {
    refuse_existing();
    return;
  }
  // The toolbar belongs to the main window, not to this page; the page's root window serves only
  // when the site gives none.
  HWND parent = nullptr;
  if (auto ui = detail::site_interface<::ISiteUI>()) parent = ui->main_hwnd();
  if (parent == nullptr) parent = GetAncestor(hwnd, GA_ROOT);
  const WORD list_id = AddAtomW(list_name.c_str());
  const WORD toolbar_id = AddAtomW(toolbar_name.c_str());
  std::shared_ptr<vorn::commands::command_list_impl> list;
  try {
    list = site_->GetCommandList(list_id, true, user_toolbar_kind);
    list->set_name(name, 0);
    auto toolbar = site_->CreateToolbarSharingList(parent, toolbar_id, list, 5);
    site_->AddToolbarBand(toolbar);
  } catch (...) {
    // Undoes the steps so that the name can be tried again: first the list, which is registered
    // under an atom's id, then the atoms. `list` is null when its creation was what threw.
    if (list) site_->RemoveCommandList(list->get_list_id());
    drop_atom(toolbar_id);
    drop_atom(list_id);
    refuse_existing();
    return;
  }
  const auto at = SendMessageW(toolbars_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  SendMessageW(toolbars_, CB_SETITEMDATA, WPARAM(at), LPARAM(list->get_list_id()));
  SendMessageW(toolbars_, CB_SETCURSEL, WPARAM(at), 0);
  fill_toolbar_commands();
  modified();
  EnableWindow(GetDlgItem(hwnd, IDC_CMDS_DELETE), TRUE);
}

// Deletes the selected toolbar with its list, but only when the list is of the user toolbar kind;
// others get a message and stay.
void commands_page::on_delete_toolbar() {
  const auto selected = SendMessageW(toolbars_, CB_GETCURSEL, 0, 0);
  if (selected < 0 || !site_) return;
  const WORD id = WORD(SendMessageW(toolbars_, CB_GETITEMDATA, WPARAM(selected), 0));
  std::shared_ptr<vorn::commands::command_list_impl> list;
  try {
    list = site_->GetCommandList(id, false, 0);
  } catch (...) {
  }
  if (!list) return;
  if ((list->get_kind() & vorn::commands::list_user_toolbar) == 0) {
    message(deletion_failed_id, u"Toolbar Deletion Failed", cannot_delete_id,
            u"This toolbar cannot be deleted.");
    return;
  }
  WORD toolbar_id = 0;
  if (auto toolbar = site_->GetToolbarList(*list)) {
    // Read before the deletion, as the id is still needed to drop the atom. It remains 0 if there
    // is no toolbar, and drop_atom skips that.
    toolbar_id = toolbar->get_list_id();
    site_->DeleteToolbar(toolbar);
  } else {
    // A stored list whose toolbar is gone: only the list goes.
    site_->RemoveCommandList(id);
  }
  // The page gives up both its references to the list before the atom that serves as the list's id
  // is dropped.
  list.reset();
  list_.reset();
  drop_atom(toolbar_id);
  drop_atom(id);
  SendMessageW(toolbars_, CB_DELETESTRING, WPARAM(selected), 0);
  // The selection moves to the item that took the deleted one's place, or to the last: deleting
  // index 2 of three selects 1.
  const auto count = SendMessageW(toolbars_, CB_GETCOUNT, 0, 0);
  if (count > 0)
    SendMessageW(toolbars_, CB_SETCURSEL, WPARAM(std::min<LRESULT>(selected, count - 1)), 0);
  else
    EnableWindow(GetDlgItem(hwnd, IDC_CMDS_DELETE), FALSE);
  fill_toolbar_commands();
  modified();
}

// Handles a drag started in either list; the drop place is always looked for in the entries list.
// A drag within that list moves the entry or adds a separator, one from the list of all commands
// adds the command.
void commands_page::on_begin_drag(HWND list, int row) {
  if (row < 0 || !site_) return;
  const bool from_entries = list == entries_list_;
  WORD command = 0;
  if (from_entries) {
    const auto entry = std::size_t(detail::list_data(entries_list_, row));
    if (entry < entries_.size()) command = entries_[entry];
  } else {
    command = WORD(detail::list_data(all_list_, row));
  }
  // The dragged row must be the selected one, since on_add takes its command from the selection.
  detail::select_list_row(list, row);
  HIMAGELIST drag = nullptr;
  const float factor = site_->GetScaleFactor(true);
  if (command != separator_id && command != 0) {
    try {
      const std::uint32_t icon_id = site_->GetCommand(command).icon;
      auto icons = detail::site_interface<vorn::IVectorSite>();
      if (icon_id != 0 && icons) {
        // Rounded up to whole pixels: a 16-pixel icon at factor 1.25 is rendered at 20.
        const int w = int(std::ceil(float(GetSystemMetrics(SM_CXSMICON)) * factor));
        const int h = int(std::ceil(float(GetSystemMetrics(SM_CYSMICON)) * factor));
        if (HICON icon = icons->render_hicon(icon_id, w, h, 0)) {
          drag = ImageList_Create(w, h, ILC_COLOR32, 1, 1);
          if (drag != nullptr) ImageList_ReplaceIcon(drag, -1, icon);
          DestroyIcon(icon);
        }
      }
    } catch (...) {
    }
  }
  // A negative hot spot puts the image right of and below the pointer by half a cursor: with a
  // 32-pixel cursor the offset is 16, and the pointer does not cover the icon.
  if (drag != nullptr)
    ImageList_BeginDrag(drag, 0, -(GetSystemMetrics(SM_CXCURSOR) / 2), -(GetSystemMetrics(SM_CYCURSOR) / 2));
  const int step = int(std::ceil(float(GetSystemMetrics(SM_CYSMICON)) * factor));
  const std::optional<int> drop =
      drag_tracker_ ? drag_tracker_(entries_list_) : detail::track_list_drag(entries_list_, step);
  if (drag_tracker_) ImageList_EndDrag();
  // Done before the early returns below, so an abandoned drag frees its image list too.
  if (drag != nullptr) ImageList_Destroy(drag);
  if (!drop || !list_) return;
  const int count = detail::list_count(entries_list_);
  if (from_entries) {
    const auto dragged = std::size_t(detail::list_data(entries_list_, row));
    // Translates the drop row into an index of the command list; a row at or past the end means
    // behind the last entry.
    const std::size_t target =
        *drop >= count ? list_->entry_count() : std::size_t(detail::list_data(entries_list_, *drop));
    // Dropping an entry just before its successor would leave it where it is, so this gesture
    // means "new group" instead: entry 2 dropped on the row carrying 3 gets a separator in front
    // of it. The last entry dropped past the end counts as well.
    if (target == dragged + 1) {
      detail::select_list_row(entries_list_, row);
      on_new_group();
      return;
    }
    if (target == dragged) return;
    try {
      list_->move_item(dragged, target);
    } catch (...) {
      return;
    }
    site_->UpdateCommands();
    after_list_edit(row);
    const int rows = detail::list_count(entries_list_);
    // after_list_edit selected the row the drag began at; the selection now goes to the drop row,
    // limited to the last one.
    const int shown = std::min(*drop, rows - 1);
    detail::select_list_row(entries_list_, -1);
    if (shown >= 0) {
      detail::select_list_row(entries_list_, shown);
      ensure_visible(entries_list_, shown);
    }
    modified();
  } else {
    // on_add inserts before the selected row, so the drop row is selected first. Past the end the
    // selection is cleared instead, which makes insert_position append.
    if (*drop >= count) {
      detail::select_list_row(entries_list_, -1);
    } else {
      detail::select_list_row(entries_list_, *drop);
      ensure_visible(entries_list_, *drop);
    }
    on_add();
  }
}

void commands_page::show_help() { detail::show_help("Toolbar Customization"); }

// Describes the page as distances between control edges, which the layout then solves for the
// window's size. It runs last in initialise and measures the controls' texts for the widths.
void commands_page::add_layout() {
  using namespace vorn::layout;
  constexpr unsigned toolbar_label = IDC_CMDS_TOOLBAR_LABEL, toolbar = IDC_CMDS_TOOLBAR,
                     new_button = IDC_CMDS_NEW, delete_button = IDC_CMDS_DELETE,
                     list_label = IDC_CMDS_LIST_LABEL, entries = IDC_CMDS_ENTRIES, group = IDC_CMDS_GROUP,
                     add_button = IDC_CMDS_ADD, remove = IDC_CMDS_REMOVE, up = IDC_CMDS_UP,
                     down = IDC_CMDS_DOWN, clear = IDC_CMDS_CLEAR, reset = IDC_CMDS_RESET,
                     category_label = IDC_CMDS_CATEGORY_LABEL, category = IDC_CMDS_CATEGORY,
                     all_label = IDC_CMDS_ALL_LABEL, all = IDC_CMDS_ALL, size_label = IDC_CMDS_SIZE_LABEL,
                     size = IDC_CMDS_SIZE, description = IDC_CMDS_DESCRIPTION, clip = IDC_CMDS_CLIP,
                     wrap = IDC_CMDS_WRAP;
  const scaled_value near_x = dlu3_x, near_y = dlu3_y, far_y = dlu7_y;
  // One width for all nine buttons: the widest text among them, but no less than the New button's
  // present width.
  const scaled_value button_width = logical_length(
      std::max<LONG>(
          layout_control_size(new_button).cx,
          measure_controls({IDC_CMDS_NEW, IDC_CMDS_DELETE, IDC_CMDS_GROUP, IDC_CMDS_ADD, IDC_CMDS_REMOVE,
                            IDC_CMDS_UP, IDC_CMDS_DOWN, IDC_CMDS_CLEAR, IDC_CMDS_RESET})),
      scale_pointer());
  const scaled_value radio_width = logical_length(
      std::max<LONG>(layout_control_size(clip).cx, measure_controls({IDC_CMDS_CLIP, IDC_CMDS_WRAP})),
      scale_pointer());
  // The zero spans tie the outer controls to the page's edges, and equal_spans keeps both lists
  // the same size, so they share the extra space. Reset is left out of the button column below:
  // its bottom is tied to that of the entries list.
  layout_expression e = layout_expr_combine(
      span(left_edge(toolbar_label), left_edge(parent_id), 0),
      span(top_edge(toolbar_label), top_edge(parent_id), 0),
      span(left_edge(entries), left_edge(parent_id), 0), span(right_edge(parent_id), right_edge(category), 0),
      span(right_edge(parent_id), right_edge(all), 0),
      span(right_edge(parent_id), right_edge(description), 0),
      span(bottom_edge(parent_id), bottom_edge(description), 0),
      span(bottom_edge(reset), bottom_edge(entries), 0), span(left_edge(reset), right_edge(entries), near_x),
      span(right_edge(size), right_edge(entries), 0),
      equal_spans(layout_edge_pair::horizontal(entries), layout_edge_pair::horizontal(all)),
      equal_spans(layout_edge_pair::vertical(entries), layout_edge_pair::vertical(all)),
      equal_spans(layout_edge_pair::horizontal(toolbar), layout_edge_pair::horizontal(category)),
      proportional_spans(layout_edge_pair::vertical(description), layout_edge_pair::vertical(group), 3.0),
      layout_control_item::heights(
          *this, {new_button, delete_button, group, add_button, remove, up, down, clear, reset, clip, wrap,
                  toolbar_label, category_label, list_label, all_label, size_label, toolbar, category, size}),
      span(top_edge(toolbar), bottom_edge(toolbar_label), near_y),
      span(left_edge(toolbar), left_edge(toolbar_label), 0),
      span(top_edge(category), bottom_edge(category_label), near_y),
      span(left_edge(category), left_edge(category_label), 0),
      span(top_edge(delete_button), bottom_edge(new_button), near_y),
      span(left_edge(delete_button), left_edge(new_button), 0),
      span(top_edge(group), bottom_edge(delete_button), far_y));
  auto row = [&](std::initializer_list<unsigned> ids) {
    const unsigned* previous = nullptr;
    // `id` has to be a reference: `previous` keeps its address for the next turn, and a per-turn
    // copy would be gone by then.
    for (const unsigned& id : ids) {
      if (previous != nullptr) {
        e.append(span(top_edge(id), top_edge(*previous), 0));
        e.append(span(left_edge(id), right_edge(*previous), near_x));
      }
      previous = &id;
    }
  };
  auto column = [&](std::initializer_list<unsigned> ids) {
    const unsigned* previous = nullptr;
    for (const unsigned& id : ids) {
      if (previous != nullptr) {
        e.append(span(top_edge(id), bottom_edge(*previous), near_y));
        e.append(span(left_edge(id), left_edge(*previous), 0));
      }
      previous = &id;
    }
  };
  // Controls in a row share their top edge, so both lists start level with the Group button, which
  // sits `far_y` below Delete.
  row({toolbar, new_button, category});
  row({entries, group, all});
  row({size_label, size});
  column({group, add_button, remove, up, down, clear});
  column({list_label, entries, size_label, clip, wrap});
  column({all_label, all, description});
  for (const unsigned button : {new_button, delete_button, group, add_button, remove, up, down, clear, reset})
    e.append(span(right_edge(button), left_edge(button), button_width));
  for (const unsigned radio : {clip, wrap}) e.append(span(right_edge(radio), left_edge(radio), radio_width));
  // Unlike the buttons, each label gets the width of its own text.
  for (const unsigned label : {toolbar_label, category_label, list_label, all_label, size_label})
    e.append(span(right_edge(label), left_edge(label),
                  logical_length(measure_controls({int(label)}), scale_pointer())));
  add(std::move(e));
  update_layout(true);
}

}  // namespace vorn::settings
