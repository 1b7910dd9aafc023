/*
 * Registers the window classes of the standard controls from one table, exactly once per process.
 * A namespace-scope constant makes the first call during static initialisation; later calls skip
 * the table and return the stored result.
 */
#include "platform/controls/controls.hpp"

#include <mutex>

#include "platform/controls/detail/classes.hpp"
#include "platform/controls/detail/common.hpp"
#include "platform/window/input.hpp"

namespace tess {

bool register_standard_controls() noexcept {
  // call_once holds back concurrent callers until the first run has finished, so ok can be read
  // below without a lock.
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    struct entry {
      const char16_t* name;
      WNDPROC proc;
      LPCWSTR cursor;
      UINT style;
    };
    const entry classes[] = {
        {u"Button", controls::button_window_proc(), IDC_ARROW, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW},
        {u"Static", controls::static_window_proc(), IDC_ARROW, CS_DBLCLKS},
        {u"Edit", controls::edit_window_proc(), IDC_IBEAM, CS_DBLCLKS},
        {u"ListBox", controls::listbox_window_proc(), IDC_ARROW, CS_DBLCLKS},
        {u"ComboLBox", controls::combolbox_window_proc(), IDC_ARROW,
         CS_DBLCLKS | CS_SAVEBITS | CS_DROPSHADOW},
        {u"ComboBox", controls::combobox_window_proc(), IDC_ARROW, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW},
        {u"ScrollBar", controls::size_grip_window_proc(), IDC_ARROW, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW},
    };
    ok = true;
    for (const auto& c : classes) {
      WNDCLASSEXW wc;
      // A global class is found whichever module's instance handle a window is created with.
      wc.style = c.style | CS_GLOBALCLASS;
      wc.lpfnWndProc = c.proc;
      wc.cbWndExtra = controls::record_extra;
      wc.hCursor = LoadCursorW(nullptr, c.cursor);
      wc.lpszClassName = c.name;
      // The registration stands left of && so that it still runs after an earlier failure;
      // swapped, one failed class would stop all that follow.
      ok = RegisterClassExW(&wc) != 0 && ok;
    }
  });
  return ok;
}

}  // namespace tess

namespace {

// The standard controls are there as soon as the library is: a program's first message box
// (an error shown before its own set-up) has its text and buttons.
[[maybe_unused]] const bool registered_on_load = tess::register_standard_controls();

}  // namespace
