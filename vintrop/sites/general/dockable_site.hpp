// IDockableSite: places extension windows in the docking frames as tool panes, and switches the
// named layout schemes (toolbars and docking layout together).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/guid.hpp"
#include "platform/base/types.hpp"
#include "platform/base/unknown.hpp"
#include "vorn/core/base/com/object.hpp"

struct IDockableSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{16C5A627-A632-4905-8A49-8ACD2369004E}");

  virtual HWND main_hwnd() = 0;
  // A tool client for the window, placed at the end of the frame "default".
  virtual void create_dockable_client(HWND window, std::u16string name, std::u16string title,
                                      std::uint32_t icon) = 0;
  // Operations on the client holding the window (or one of its parents); 0 when there is none.
  virtual int show_client(HWND window, bool show) = 0;
  virtual int float_client(HWND window) = 0;
  virtual bool is_client_shown(HWND window) = 0;
  virtual std::string layout_scheme() = 0;
  // False for the current name and for a name without a stored layout (which still becomes
  // current).
  virtual bool switch_layout_scheme(std::string_view name, bool save_current) = 0;

 protected:
  ~IDockableSite() = default;
};
