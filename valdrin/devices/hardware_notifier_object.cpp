/*
 * Wraps the platform notifier as a service object and brings its calls to the wanted thread. A
 * change passes from the platform notifier to the delivery function, which runs the callback in
 * place or posts it to the UI thread through a coroutine. A shared flag per subscription, cleared
 * by Unsubscribe and by the destructor, silences calls still under way.
 */
#include "valdrin/devices/hardware_notifier_object.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/thread.hpp"
#include "platform/devices/hardware_notifier.hpp"
#include "quarn/future.hpp"
#include "quarn/ui_return.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"

namespace valdrin {
namespace {

using vorn::com::details::com_ptr;

class notifier_object : public vorn::com::details::object<notifier_object, IServiceHardwareNotifier> {
 public:
  notifier_object(tess::devices::device_source* source, notifier_delivery deliver)
      : deliver_(std::move(deliver)) {
    // With a source the notifier watches by itself; without one it depends on OnDeviceChange.
    if (source)
      notifier_.emplace(*source);
    else
      notifier_.emplace();
  }

  HDEVNOTIFY Subscribe(const GUID* interface_class, std::function<void()> callback) override {
    if (!interface_class) return nullptr;
    // The delivered call holds the callback and a flag, never this object or the subscription.
    auto live = std::make_shared<std::atomic<bool>>(true);
    auto shared_callback = std::make_shared<const std::function<void()>>(std::move(callback));
    const auto handle = notifier_->subscribe(*interface_class, [deliver = deliver_, live, shared_callback] {
      // Tested twice: here to spare a delivery nobody wants, and again on arrival, because the
      // subscription may end while the call waits in the UI thread's queue.
      if (!live->load()) return;
      deliver([live, shared_callback] {
        if (live->load()) (*shared_callback)();
      });
    });
    std::lock_guard lock(mutex_);
    live_.emplace(handle, std::move(live));
    return reinterpret_cast<HDEVNOTIFY>(static_cast<std::uintptr_t>(handle));
  }

  void Unsubscribe(HDEVNOTIFY subscription) override {
    const auto handle = static_cast<tess::devices::hardware_notifier::subscription>(
        reinterpret_cast<std::uintptr_t>(subscription));
    {
      // The lock covers the map alone and is released before the notifier is called. An unknown or
      // already ended handle is ignored.
      std::lock_guard lock(mutex_);
      const auto it = live_.find(handle);
      if (it == live_.end()) return;
      it->second->store(false);
      live_.erase(it);
    }
    notifier_->unsubscribe(handle);
  }

  void* OnDeviceChange(std::uint32_t event, DEV_BROADCAST_HDR* header) override {
    notifier_->on_device_change(event, header);
    return nullptr;
  }

  // Calls already posted can outlive the object; with their flags cleared they do nothing.
  ~notifier_object() {
    std::lock_guard lock(mutex_);
    for (auto& [handle, live] : live_) live->store(false);
  }

 private:
  notifier_delivery deliver_;
  std::optional<tess::devices::hardware_notifier> notifier_;
  std::mutex mutex_;
  std::map<tess::devices::hardware_notifier::subscription, std::shared_ptr<std::atomic<bool>>> live_;
};

// The parameters are taken by value because the coroutine goes on after its caller has returned;
// references would dangle.
quarn::details::fire_and_forget post_to(
    DWORD ui_thread, std::shared_ptr<quarn::details::cancellation_source_body> cancellation,
    std::function<void()> call) {
  try {
    quarn::details::cancellation_token token(std::move(cancellation));
    co_await quarn::details::post_ui_return{ui_thread, true, &token};
  } catch (...) {
    co_return;  // the main window has closed
  }
  try {
    // Nobody waits for this coroutine, so what the callback throws is dropped here.
    call();
  } catch (...) {
  }
}

}  // namespace

com_ptr<IServiceHardwareNotifier> make_hardware_notifier(tess::devices::device_source& source,
                                                         notifier_delivery deliver) {
  return com_ptr<IServiceHardwareNotifier>(
      vorn::com::details::make_value<notifier_object>(&source, std::move(deliver)).get());
}

com_ptr<IServiceHardwareNotifier> make_service_hardware_notifier(notifier_delivery deliver) {
  return com_ptr<IServiceHardwareNotifier>(
      vorn::com::details::make_value<notifier_object>(nullptr, std::move(deliver)).get());
}

notifier_delivery deliver_on_ui_thread(vorn::windows::impl::async_context_base* context) {
  // Without a context there is no UI thread to go to, so the callback runs on the notifying
  // thread.
  if (!context) return [](std::function<void()> call) { call(); };
  const DWORD ui_thread = context->ui_thread_id;
  // The thread id and the shared cancellation body are copied out, so the delivery does not need
  // the context itself to stay alive.
  auto cancellation = context->cancellation.body();
  return [ui_thread, cancellation](std::function<void()> call) {
    if (cancellation->is_cancelled()) return;
    if (GetCurrentThreadId() == ui_thread) {
      call();
      return;
    }
    post_to(ui_thread, cancellation, std::move(call));
  };
}

}  // namespace valdrin
