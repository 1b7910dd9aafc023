// The interface under which the hardware notifier is served (hardware_notifier_service); its
// device-change operations come with the notifier itself.
#pragma once

#include "platform/base/guid.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/core/base/services/service_id.hpp"

namespace valdrin {

struct IServiceHardwareNotifier : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{C56FDDCB-5EB3-41A0-829F-AC2227A01C8C}");

 protected:
  ~IServiceHardwareNotifier() = default;
};

// Answers `com_ptr<IServiceHardwareNotifier>*` as out.
inline constexpr vorn::services::service_id hardware_notifier_service = 0x50D0E5CCu;

}  // namespace valdrin
