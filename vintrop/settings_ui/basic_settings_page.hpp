// The common skeleton of a settings page: the counted ISettingsPage object, its dialog window
// from template IDD and the dialog's layout manager (no gripper, no captured minimum size, plus
// the page's own options). It keeps the catalog and the sheet, creates the window, and answers
// the operations a page does not override: nothing to validate, apply or cancel, every switch
// allowed, item keys ignored. A page names itself with a static `identity`.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/window/windows.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/settings_ui/settings_page.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/dialogs/localize_dialog.hpp"
#include "vorn/ui/layout/dialog_layout_manager.hpp"

namespace vorn::settings {

// A page group's catalog key and order.
struct page_group_key {
  std::string_view key;
  std::int32_t order = 0;
};

inline constexpr page_group_key visual_group{"Settings group.Visual", 100};
inline constexpr page_group_key user_interface_group{"Settings group.User Interface", 200};
inline constexpr page_group_key misc_group{"Settings group.Misc", 500};

// What `get_id` and `get_group` answer.
struct page_identity {
  std::u16string_view id;  // a literal
  page_group_key group;
};

template <class Derived, int IDD, class... LayoutOptions>
class basic_settings_page
    : public vorn::com::details::object<Derived, ISettingsPage>,
      public vorn::windows::impl::dialog<Derived, IDD>,
      public vorn::layout::details::dialog_layout_manager_winapi<
          Derived, vorn::params::value_impl<vorn::layout::tags::add_gripper, bool, false>,
          vorn::params::value_impl<vorn::layout::tags::capture_min_size, bool, false>, LayoutOptions...> {
 public:
  std::u16string_view get_id() override { return Derived::identity.id; }
  page_group get_group() override {
    return {Derived::identity.group.key, catalog_, Derived::identity.group.order};
  }
  HWND create(HWND parent, ISettingsSheet* sheet) override {
    sheet_ = sheet;
    return detail::create_page_window(static_cast<Derived&>(*this), parent);
  }
  bool validate() override { return true; }
  bool apply() override { return true; }
  void cancel() override {}
  bool activate(bool) override { return true; }
  void select_item(std::u16string_view) override {}

 protected:
  explicit basic_settings_page(vorn::string_catalog* catalog) : catalog_(catalog) {}

  // Tab and the arrow keys of the Settings dialog walk into the page's controls; the catalog
  // translates the template's texts.
  void prepare_window() {
    HWND window = this->hwnd;
    SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) | LONG(WS_EX_CONTROLPARENT));
    if (catalog_ != nullptr) vorn::ui::localize_dialog(window, *catalog_);
  }
  // True while the page is made only so that its texts can be read.
  bool indexing() const { return sheet_ != nullptr && sheet_->is_indexing(); }
  void set_modified(bool modified = true) {
    if (sheet_ != nullptr) sheet_->set_modified(this, modified);
  }

  vorn::string_catalog* catalog_;
  ISettingsSheet* sheet_ = nullptr;
};

}  // namespace vorn::settings
