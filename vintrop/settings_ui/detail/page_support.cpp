/*
 * Wraps catalog lookups, site provider queries and raw control messages so that pages deal in
 * strings, row numbers and plain results. Failures turn into ordinary values: the fallback text,
 * null, an empty string or -1. The helpers hold no state of their own.
 */
#include "vintrop/settings_ui/detail/page_support.hpp"

#include <algorithm>

#include "platform/comctl/list_view.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/window/messages.hpp"
#include "vintrop/sites/general/show_message_box.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"

namespace vorn::settings::detail {

std::u16string catalog_text(const vorn::string_catalog* catalog, std::uint32_t id,
                            std::u16string_view fallback, int form) {
  // A failed lookup, a form that throws and an empty text all lead to the fallback, so a caller
  // gets an empty string only if its own fallback is empty.
  if (catalog != nullptr) {
    try {
      const auto& entry = get_string(*catalog, id);
      const std::u16string_view text = form >= 0 ? entry.variant(std::size_t(form)) : entry.text;
      if (!text.empty()) return std::u16string(text);
    } catch (...) {
    }
  }
  return std::u16string(fallback);
}

// A non-null result carries the reference QueryInterface added, and the caller must release it, as
// site_interface does.
void* query_site_provider(const IID& iid) {
  IUnknown* provider = vintrop::sites::site_provider;
  void* out = nullptr;
  if (provider == nullptr || FAILED(provider->QueryInterface(iid, &out))) return nullptr;
  return out;
}

void show_help(std::string_view topic) {
  try {
    vorn::help::show_help_topic(vorn::help::help_file_path(), topic);
  } catch (...) {
  }
}

std::u16string combo_item_text(HWND combo, std::intptr_t index) {
  if (index < 0) return {};
  const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(index), 0);
  // An error length of -1 becomes 0, leaving a one-character zeroed buffer that yields an empty
  // string. A length of 5 gives 6 characters, room for the terminator, which the resize then cuts
  // off.
  std::u16string text(std::size_t(std::max<LRESULT>(length, 0)) + 1, u'\0');
  SendMessageW(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

int list_count(HWND list) { return int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

int list_selection(HWND list) { return int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

// A failed read gives -1, so a row whose own data is -1 cannot be told from a missing one.
LPARAM list_data(HWND list, int row) {
  LVITEMW item;
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return -1;
  return item.lParam;
}

std::u16string list_text(HWND list, int row, int column) {
  char16_t buffer[512]{};
  LVITEMW item;
  item.iSubItem = column;
  item.pszText = buffer;
  // The limit includes the terminator, so text beyond 511 characters is cut.
  item.cchTextMax = 512;
  SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

int insert_list_row(HWND list, int row, std::u16string_view text, int image, LPARAM data) {
  // A string view need not end in a null, which the control expects, hence the copy.
  std::u16string copy(text);
  LVITEMW item;
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  item.iItem = row;
  item.pszText = copy.data();
  item.iImage = image;
  item.lParam = data;
  return int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void set_list_text(HWND list, int row, int column, std::u16string_view text) {
  std::u16string copy(text);
  LVITEMW item;
  item.iSubItem = column;
  item.pszText = copy.data();
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

// Row -1 addresses all items at once; with a state of 0 under the same mask, that clears selection
// and focus everywhere.
void select_list_row(HWND list, int row) {
  LVITEMW item;
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = row >= 0 ? LVIS_SELECTED | LVIS_FOCUSED : 0;
  SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

void ensure_single_column(HWND list) {
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  if (SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0) > 0) return;
  char16_t title[] = u"None";
  LVCOLUMNW column;
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  column.fmt = LVCFMT_LEFT;
  column.cx = 100;
  column.pszText = title;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
}

}  // namespace vorn::settings::detail
