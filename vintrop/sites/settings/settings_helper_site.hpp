// ISettingsHelperSite: export of the whole configuration to a settings file and import of one.
#pragma once

#include <string>

#include "platform/base/types.hpp"
#include "vorn/core/base/com/object.hpp"

struct ISettingsHelperSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{D760629B-307B-48C0-BD44-994629644AF1}");

  // Where the file comes from: a path, or (empty path) a file dialog over the owner window.
  struct file_request {
    HWND owner = nullptr;
    std::u16string path;
  };
  struct file_result {
    HRESULT result = S_OK;
    std::u16string path;
  };

  virtual file_result export_settings(const file_request& request) = 0;
  virtual file_result import_settings(const file_request& request) = 0;

 protected:
  ~ISettingsHelperSite() = default;
};
