// IWorkspaceSite: kept for extensions that ask for it; its operations have no effect.
#pragma once

#include "platform/base/guid.hpp"
#include "platform/base/unknown.hpp"
#include "vorn/core/base/com/object.hpp"

struct IWorkspaceSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{8D96FDA6-2A5A-4F7C-A586-92A96D4913E8}");
  virtual void workspace_operation1() = 0;
  virtual void workspace_operation2() = 0;
  virtual void workspace_operation3() = 0;

 protected:
  ~IWorkspaceSite() = default;
};
