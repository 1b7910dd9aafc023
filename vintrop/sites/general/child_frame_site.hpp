// IChildFrameSite: document windows as tabs of the docking frame "main" (child frames), with
// their texts, icon and the "*" mark of a modified document.
#pragma once

#include <optional>
#include <string>

#include "platform/base/guid.hpp"
#include "platform/base/types.hpp"
#include "platform/base/unknown.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/docframe/client.hpp"

struct IChildFrameSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{EB6989B4-88E8-423C-841E-59386EBA54A0}");

  // Always true; an icon the docking host did not take is destroyed.
  virtual bool create_child_frame(std::u16string name, std::u16string title, std::u16string tooltip,
                                  vorn::docframe::icon_source icon, HWND window) = 0;
  // The following operations act on the client holding the window (or one of its parents) and
  // do nothing when there is none.
  virtual void activate_child_frame(HWND window) = 0;
  virtual void set_child_frame_texts(HWND window, std::optional<std::u16string> title,
                                     std::optional<std::u16string> tooltip) = 0;
  virtual void destroy_child_frame(HWND window) = 0;
  virtual void close_child_frame(HWND window) = 0;
  virtual void set_child_frame_modified(HWND window, bool modified) = 0;
  virtual std::u16string child_frame_name(HWND window) = 0;  // empty without a client
  virtual void set_child_frame_icon(HWND window, vorn::docframe::icon_source icon) = 0;

 protected:
  ~IChildFrameSite() = default;
};
