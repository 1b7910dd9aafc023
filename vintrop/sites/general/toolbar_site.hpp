// vorn::toolbar::IToolbarSite: the main window's shared toolbar site, which makes the toolbars of
// the shell and of extensions.
#pragma once

#include "platform/base/guid.hpp"
#include "platform/base/unknown.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace vorn::toolbar {

struct IToolbarSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{0FCD6716-E50E-438B-BB43-A053D0505C1C}");
  // Borrowed: the main window keeps the site until it is destroyed.
  virtual site* toolbar_site() = 0;

 protected:
  ~IToolbarSite() = default;
};

}  // namespace vorn::toolbar
