// vorn::focus::IFocusSite: whether a window lies on the path from the focused window up to the
// main window.
#pragma once

#include "platform/base/guid.hpp"
#include "platform/base/types.hpp"
#include "platform/base/unknown.hpp"
#include "vorn/core/base/com/object.hpp"

namespace vorn::focus {

struct IFocusSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{4E257633-202F-4C6F-BFD9-6CB53B2A3644}");
  virtual bool is_on_focus_path(HWND window) = 0;

 protected:
  ~IFocusSite() = default;
};

}  // namespace vorn::focus
