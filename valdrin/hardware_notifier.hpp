// The interfaces under which the hardware notifier is served (hardware_notifier_service):
// subscriptions to device changes of an interface class, and, for a service that receives the
// device broadcast itself, the entry it feeds the broadcast through. One object answers both
// with the same pointer.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/base/guid.hpp"
#include "platform/devices/device_broadcast.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/core/base/services/service_id.hpp"

namespace valdrin {

struct IHardwareNotifier : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{B9C064E3-6C8E-466F-A54E-0AA48638C897}");
  // `callback` runs on the UI thread about a second after the last change of a burst of
  // changes of devices of `interface_class`.
  virtual HDEVNOTIFY Subscribe(const GUID* interface_class, std::function<void()> callback) = 0;
  // A pending call of the subscription does not run any more.
  virtual void Unsubscribe(HDEVNOTIFY subscription) = 0;

 protected:
  ~IHardwareNotifier() = default;
};

struct IServiceHardwareNotifier : vorn::com::details::extends<IHardwareNotifier> {
  static constexpr IID iid = make_guid("{C56FDDCB-5EB3-41A0-829F-AC2227A01C8C}");
  // A WM_DEVICECHANGE the service received; returns null.
  virtual void* OnDeviceChange(std::uint32_t event, DEV_BROADCAST_HDR* header) = 0;

 protected:
  ~IServiceHardwareNotifier() = default;
};

// Answers `com_ptr<IServiceHardwareNotifier>*` as out.
inline constexpr vorn::services::service_id hardware_notifier_service = 0x50D0E5CCu;

}  // namespace valdrin
