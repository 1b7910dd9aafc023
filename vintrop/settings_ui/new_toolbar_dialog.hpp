// The New Toolbar dialog: asks for the name of a toolbar of the user's own; OK is enabled while
// the name is not empty.
#pragma once

#include <string>

#include "vintrop/settings_ui/rc/keyboard_pages.rh"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/layout/dialog_layout_manager.hpp"

namespace vorn {
class string_catalog;
}

namespace vorn::settings {

class new_toolbar_dlg
    : public vorn::windows::impl::dialog<new_toolbar_dlg, IDD_NEW_TOOLBAR>,
      public vorn::layout::details::dialog_layout_manager_winapi<
          new_toolbar_dlg, vorn::params::value_impl<vorn::layout::tags::add_gripper, bool, false>> {
 public:
  explicit new_toolbar_dlg(vorn::string_catalog* catalog);

  // The entered name, at most 259 characters.
  const std::u16string& name() const noexcept { return name_; }

 private:
  void initialise();

  vorn::string_catalog* catalog_;
  std::u16string name_;
};

}  // namespace vorn::settings
