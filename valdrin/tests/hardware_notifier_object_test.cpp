/*
 * Checks that a device arrival is handed to the delivery function given at creation and does not
 * run the subscriber's callback by itself. Each test subscribes to COM port arrivals, sends one
 * through OnDeviceChange, takes the resulting call from the queue and runs it by hand. The gap
 * between taking and running lets a test end the subscription while its call is still waiting.
 */
#include "valdrin/devices/hardware_notifier_object.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace valdrin {
namespace {

// Keeps the calls the notifier delivers until the test runs them (as the UI thread would).
struct delivery_queue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::function<void()>> calls;

  notifier_delivery delivery() {
    // The function captures this, so the queue has to outlive the notifier's use of it; the tests
    // declare the queue first.
    return [this](std::function<void()> call) {
      std::lock_guard lock(mutex);
      calls.push_back(std::move(call));
      arrived.notify_all();
    };
  }
  // The delivered calls once at least one came (within 10 s).
  std::vector<std::function<void()>> take() {
    std::unique_lock lock(mutex);
    // The predicate covers spurious wakeups and a call that came before the wait. After a timeout
    // the result is empty, so the callers' size check fails instead of the test hanging.
    arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !calls.empty(); });
    return std::exchange(calls, {});
  }
};

void arrival(IServiceHardwareNotifier& notifier) {
  // OnDeviceChange takes only the common header, so the size and device type at the front tell it
  // which full structure it has.
  DEV_BROADCAST_DEVICEINTERFACE_W header{
      sizeof header, DBT_DEVTYP_DEVICEINTERFACE, 0, GUID_DEVINTERFACE_COMPORT, {0}};
  notifier.OnDeviceChange(DBT_DEVICEARRIVAL, reinterpret_cast<DEV_BROADCAST_HDR*>(&header));
}

TEST(HardwareNotifierObject, CallsComeThroughTheDeliveryAndAnswerBothInterfaces) {
  delivery_queue queue;
  auto notifier = make_service_hardware_notifier(queue.delivery());
  vorn::com::details::com_ptr<IHardwareNotifier> subscriptions;
  ASSERT_EQ(notifier->QueryInterface(IHardwareNotifier::iid, subscriptions.put_void()), S_OK);
  EXPECT_EQ(static_cast<void*>(subscriptions.get()), static_cast<void*>(notifier.get()));
  int calls = 0;
  subscriptions->Subscribe(&GUID_DEVINTERFACE_COMPORT, [&] { ++calls; });
  arrival(*notifier);
  auto delivered = queue.take();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(calls, 0);  // nothing runs outside the delivery
  delivered[0]();
  EXPECT_EQ(calls, 1);
}

TEST(HardwareNotifierObject, ADeliveredCallOfAnEndedSubscriptionDoesNothing) {
  const struct {
    const char* what;
    bool destroy_notifier;
  } cases[] = {{"unsubscribed", false}, {"notifier released", true}};
  for (const auto& c : cases) {
    delivery_queue queue;
    auto notifier = make_service_hardware_notifier(queue.delivery());
    int calls = 0;
    const HDEVNOTIFY handle = notifier->Subscribe(&GUID_DEVINTERFACE_COMPORT, [&] { ++calls; });
    arrival(*notifier);
    auto delivered = queue.take();
    ASSERT_EQ(delivered.size(), 1u) << c.what;
    // Both ways of ending the subscription come after the call was taken, so the call itself has
    // to notice that its target is gone.
    if (c.destroy_notifier)
      notifier = nullptr;
    else
      notifier->Unsubscribe(handle);
    delivered[0]();
    EXPECT_EQ(calls, 0) << c.what;
  }
}

}  // namespace
}  // namespace valdrin
