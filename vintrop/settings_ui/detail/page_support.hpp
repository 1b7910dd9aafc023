// Small helpers the keyboard and toolbar pages share: catalog texts with an English fallback,
// interfaces of the site provider, and list-view rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/types.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vorn::settings::detail {

// The catalog's text of `id` (its form `form` when not negative), else `fallback`.
std::u16string catalog_text(const vorn::string_catalog* catalog, std::uint32_t id,
                            std::u16string_view fallback, int form = -1);

// An interface of the process's site provider, or null.
void* query_site_provider(const IID& iid);
template <class I>
vorn::com::details::com_ptr<I> site_interface() {
  void* out = query_site_provider(I::iid);
  if (out == nullptr) return {};
  vorn::com::details::com_ptr<I> p(static_cast<I*>(out));
  static_cast<I*>(out)->Release();
  return p;
}

// The page's dialog window in `parent`, or null when making it throws.
template <class Page>
HWND create_page_window(Page& page, HWND parent) noexcept {
  try {
    return page.create_modeless(parent);
  } catch (...) {
    return nullptr;
  }
}

// Opens a topic of the program's help; failures are not reported.
void show_help(std::string_view topic);

// The text of a combo box item; empty for a negative index.
std::u16string combo_item_text(HWND combo, std::intptr_t index);

// List-view rows.
int list_count(HWND list);
int list_selection(HWND list);  // first selected row, -1 for none
LPARAM list_data(HWND list, int row);
std::u16string list_text(HWND list, int row, int column = 0);
int insert_list_row(HWND list, int row, std::u16string_view text, int image, LPARAM data);
void set_list_text(HWND list, int row, int column, std::u16string_view text);
void select_list_row(HWND list, int row);  // selects and focuses the row, -1 deselects all
// One left-aligned column of width 100 unless the list has one, full-row select.
void ensure_single_column(HWND list);

}  // namespace vorn::settings::detail
