// Parsed dialog templates (DLGTEMPLATE and DLGTEMPLATEEX, as windres writes them).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

namespace tess::winsys::detail {

// A name that is either a string or an ordinal (0xFFFF followed by a number).
struct name_or_ordinal {
  std::u16string text;
  WORD ordinal = 0;
  bool is_ordinal = false;
  bool empty() const { return !is_ordinal && text.empty(); }
};

struct dialog_item {
  DWORD help_id = 0;
  DWORD exstyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  name_or_ordinal window_class;
  name_or_ordinal title;
  std::vector<BYTE> creation_data;
};

struct dialog_template {
  bool extended = false;
  DWORD help_id = 0;
  DWORD exstyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  name_or_ordinal menu;
  name_or_ordinal window_class;
  std::u16string title;
  WORD point_size = 0;  // 0: no font given
  WORD weight = 0;
  bool italic = false;
  std::u16string face;
  std::vector<dialog_item> items;
};

// Every length and count is checked against the bytes there; nullopt when the template is cut
// short or malformed.
TESS_API std::optional<dialog_template> parse_dialog_template(const void* data, std::size_t size);

// The class name for a predefined control ordinal (0x80 "Button" ... 0x85 "ComboBox").
std::u16string predefined_class_name(WORD ordinal);

}  // namespace tess::winsys::detail
