// The General page: the properties that settings components under "Props settings" offer, as
// one tree: an item per component name, under it one item per setting (check-box images for
// booleans, an in-place number editor for integers, radio-button children for enumerations).
// Edits stay in the rows until the dialog applies the page; cancel puts back what the settings
// held when the page was created.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/comctl/tree_view.hpp"
#include "platform/gfx/image_list.hpp"
#include "vintrop/settings_ui/basic_settings_page.hpp"
#include "vintrop/settings_ui/property_model.hpp"
#include "vintrop/settings_ui/rc/settings_ui.rh"

namespace vorn::nsm {
struct INsmSite;
}

namespace vorn::settings {

inline constexpr vorn::services::service_id general_settings_changed = 0x58F74FAC;

// The groups of the settings components under "Props settings" (recursively), one per component
// name in the order the names first appear; a component without a catalog is named through
// `fallback`.
using prop_groups = std::vector<std::pair<std::string, SetGroup>>;
prop_groups collect_prop_groups(vorn::nsm::INsmSite& settings, vorn::string_catalog* fallback);

class general_page : public basic_settings_page<general_page, IDD_GENERAL_PAGE> {
 public:
  static constexpr page_identity identity{u"General", misc_group};

  // `catalog` names the page, its group and the dialog texts; `settings` lists the components
  // (the site provider's INsmSite when null).
  general_page(vorn::string_catalog* catalog, vorn::nsm::INsmSite* settings);
  ~general_page() override;

  std::u16string get_title() override;
  bool apply() override;
  void cancel() override;

  // The groups in the order their names first appeared.
  const prop_groups& groups() const noexcept { return groups_; }
  void on_layout_dpi_changed();

  // Tree item data: 0 a group, 1..max_values a value number, above that a row.
  static constexpr LPARAM first_row_data = 1000;

 private:
  void initialise();
  void fill_tree(bool edit_start);
  void build_image_list();
  void activate_item(HTREEITEM item);
  void open_editor(SetInteger& row, HTREEITEM item);
  void end_editor(bool keep);
  void reset();
  void show_help();
  void on_click(bool double_click);
  static LRESULT edit_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  static LRESULT tree_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

  vorn::nsm::INsmSite* settings_;
  prop_groups groups_;
  HWND tree_ = nullptr;
  HWND edit_ = nullptr;
  HWND spin_ = nullptr;
  HIMAGELIST images_ = nullptr;
  SetInteger* editing_row_ = nullptr;
  HTREEITEM editing_item_ = nullptr;
  bool subclassed_ = false;
};

// The row behind a tree item's data, or null for groups and values.
inline SetBase* row_of(LPARAM data) noexcept {
  return data >= general_page::first_row_data ? reinterpret_cast<SetBase*>(data) : nullptr;
}

}  // namespace vorn::settings
