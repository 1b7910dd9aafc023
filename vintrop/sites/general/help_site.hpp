// vorn::help::IHelpSite: the owner window of help pages and the help root name from which the
// online documentation address is built.
#pragma once

#include <string_view>

#include "platform/base/guid.hpp"
#include "platform/base/types.hpp"
#include "platform/base/unknown.hpp"
#include "vorn/core/base/com/object.hpp"

namespace vorn::help {

struct IHelpSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{D98EEF1F-3FD5-4E34-8EAC-33CFDA743875}");
  virtual HWND help_owner() = 0;
  virtual std::u16string_view help_root() = 0;

 protected:
  ~IHelpSite() = default;
};

}  // namespace vorn::help
