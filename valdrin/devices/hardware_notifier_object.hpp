// The extension's hardware notifier as the service hands it out: subscriptions to device
// changes of an interface class, coalesced per subscription (one call a second after the last
// change of a burst) and delivered through the given function, normally onto the UI thread.
#pragma once

#include <functional>

#include "platform/devices/device_source.hpp"
#include "valdrin/hardware_notifier.hpp"
#include "vintrop/services/async_context.hpp"
#include "vorn/core/base/com/com_ptr.hpp"

namespace valdrin {

// Runs a subscription's call; `call` must run exactly once or not at all.
using notifier_delivery = std::function<void(std::function<void()> call)>;

// Thread mode: watches `source` (the machine's ports unless a test installed its own).
vorn::com::details::com_ptr<IServiceHardwareNotifier> make_hardware_notifier(
    tess::devices::device_source& source, notifier_delivery deliver);
// Service mode: changes come only through OnDeviceChange.
vorn::com::details::com_ptr<IServiceHardwareNotifier> make_service_hardware_notifier(
    notifier_delivery deliver);

// Delivery onto the UI thread of `context` (dropped once its cancellation is cancelled); in
// place when there is no context or the caller is on that thread.
notifier_delivery deliver_on_ui_thread(vorn::windows::impl::async_context_base* context);

}  // namespace valdrin
