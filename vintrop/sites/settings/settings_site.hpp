// ISettingsSite: single boolean and integer settings found by group, key and settings path, and
// the entry to the Settings dialog.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/types.hpp"
#include "vorn/core/base/com/object.hpp"

namespace vorn::settings {

struct ISettingsSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{1B383122-9D98-42FB-885A-5F2F68D73AF8}");

  // The live field of the settings record, or null when no component, group or key matches
  // (also when the key exists with another kind).
  virtual bool* find_bool_setting(std::string_view group, std::string_view key, std::string_view path) = 0;
  virtual std::int32_t* find_int_setting(std::string_view group, std::string_view key,
                                         std::string_view path) = 0;
  // Runs the Settings dialog modally over `owner` (null: the main window) at the page; does
  // nothing while a Settings dialog is open.
  virtual void show_settings_dialog(HWND owner, std::u16string_view page, bool flag) = 0;

 protected:
  ~ISettingsSite() = default;
};

}  // namespace vorn::settings
