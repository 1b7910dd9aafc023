/*
 * Registers the control classes by name from one entry point, so that windows of these classes can
 * be created afterwards. The older call is a wrapper that builds the structure and goes through
 * the newer one.
 */
#include "platform/comctl/common_controls.hpp"

#include "platform/base/hresult.hpp"
#include "platform/comctl/combo_box_ex.hpp"
#include "platform/comctl/header.hpp"
#include "platform/comctl/hot_key.hpp"
#include "platform/comctl/list_view.hpp"
#include "platform/comctl/progress.hpp"
#include "platform/comctl/tooltip.hpp"
#include "platform/comctl/trackbar.hpp"
#include "platform/comctl/tree_view.hpp"
#include "platform/comctl/up_down.hpp"
#include "platform/controls/controls.hpp"

// Checks only `dwSize`; `dwICC` is not read. The && chain stops at the first registration that
// fails, so after FALSE some classes may already be registered.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) noexcept {
  if (init == nullptr || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The standard window classes come with every call, as the system registers them anyway.
  const bool ok = tess::register_standard_controls() && tess::comctl::register_tooltip_class() &&
                  tess::comctl::register_progress_class() && tess::comctl::register_tree_view_class() &&
                  tess::comctl::register_header_class() && tess::comctl::register_list_view_class() &&
                  tess::comctl::register_up_down_class() && tess::comctl::register_trackbar_class() &&
                  tess::comctl::register_hot_key_class() && tess::comctl::register_combo_box_ex_class();
  return ok ? TRUE : FALSE;
}

// `dwSize` comes from its member initializer, which lets the call pass the size check.
void InitCommonControls() noexcept {
  INITCOMMONCONTROLSEX init;
  init.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&init);
}
