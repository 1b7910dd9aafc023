/*
 * Checks that hardware_notifier gathers bursts of device changes into one delayed call per
 * subscription. The fixture installs a manual clock, so timers come due when a test moves it,
 * while the callbacks run on pool threads and report through call_counter. Tests send changes
 * through on_device_change or a fake_device_table, stop just short of the deadline to show that
 * nothing has run, then step over it. A missing call can be checked only after advance has let the
 * pool finish.
 */
#include "platform/devices/hardware_notifier.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/base/clock.hpp"
#include "platform/base/threadpool.hpp"
#include "platform/base/time.hpp"
#include "platform/devices/fake_device_table.hpp"

namespace tess::devices {
namespace {

// Counts the calls of one subscription.
struct call_counter {
  // Guards calls, which pool threads raise while the test thread reads it.
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  // The returned function holds a plain pointer to this counter, so the counter must stay in place
  // while a call can still come.
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex);
      ++calls;
      // Notified with the lock held, so a waiter cannot return and destroy the counter before
      // notify_all is done.
      changed.notify_all();
    };
  }
  // Waits in real time, not on the manual clock, and returns false after ten seconds. More than n
  // calls also satisfy it, so tests that need an exact number check count() afterwards.
  bool wait_for(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= n; });
  }
  int count() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

// The first three fields match DEV_BROADCAST_HDR, which is why callers can pass the address of the
// result as a header. They keep it in a local for the length of the call.
DEV_BROADCAST_DEVICEINTERFACE_W broadcast(const GUID& interface_class) {
  return {sizeof(DEV_BROADCAST_DEVICEINTERFACE_W), DBT_DEVTYP_DEVICEINTERFACE, 0, interface_class, {0}};
}

const GUID other_class = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

class HardwareNotifier : public ::testing::Test {
 protected:
  // Moves the driven clock and returns once the pool has handled every timer due by then.
  void advance(std::int64_t ms) {
    call_counter marker;
    auto marker_callback = marker.callback();
    PTP_TIMER timer =
        CreateThreadpoolTimer([](PTP_CALLBACK_INSTANCE, PVOID context,
                                 PTP_TIMER) { (*static_cast<std::function<void()>*>(context))(); },
                              &marker_callback, nullptr);
    FILETIME due = relative_due_time_ms(ms);
    // Set before the clock moves: the due time is relative, so a timer set afterwards would still
    // lie ms ahead and the wait below would fail.
    SetThreadpoolTimer(timer, &due, 0, 0);
    clock_.advance_ms(ms);
    ASSERT_TRUE(marker.wait_for(1));
    // The marker counts before its callback has returned. The callback uses objects on this stack
    // frame, so it must be over before they go.
    WaitForThreadpoolTimerCallbacks(timer, FALSE);
    CloseThreadpoolTimer(timer);
  }
  void arrive(hardware_notifier& notifier, const GUID& interface_class = GUID_DEVINTERFACE_COMPORT) {
    auto header = broadcast(interface_class);
    notifier.on_device_change(DBT_DEVICEARRIVAL, reinterpret_cast<DEV_BROADCAST_HDR*>(&header));
  }

  manual_clock clock_;
  // Declared after clock_, so it is destroyed first and the clock outlives its installation.
  scoped_clock installed_{clock_};
};

TEST_F(HardwareNotifier, ABurstBecomesOneCallASecondAfterTheLastChange) {
  hardware_notifier notifier;
  call_counter counter;
  notifier.subscribe(GUID_DEVINTERFACE_COMPORT, counter.callback());
  // Arrivals fall at 0, 100, ... 1900 ms and the loop ends at 2000, when the last one is 100 ms
  // old. Another 899 makes 999, one short of the full second.
  for (int i = 0; i < 20; ++i) {
    arrive(notifier);
    advance(100);
  }
  advance(899);
  EXPECT_EQ(counter.count(), 0);
  clock_.advance_ms(1);
  ASSERT_TRUE(counter.wait_for(1));
  advance(5000);
  EXPECT_EQ(counter.count(), 1);
}

TEST_F(HardwareNotifier, RemovalHalfASecondAfterArrivalDelaysTheOneCall) {
  hardware_notifier notifier;
  call_counter counter;
  notifier.subscribe(GUID_DEVINTERFACE_COMPORT, counter.callback());
  arrive(notifier);
  advance(500);
  auto header = broadcast(GUID_DEVINTERFACE_COMPORT);
  // Arrives at 500 ms and restarts the second, so the call moves from 1000 to 1500. The next step
  // stops at 1499.
  notifier.on_device_change(DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<DEV_BROADCAST_HDR*>(&header));
  advance(999);
  EXPECT_EQ(counter.count(), 0);
  clock_.advance_ms(1);
  ASSERT_TRUE(counter.wait_for(1));
}

TEST_F(HardwareNotifier, OnlySubscribersOfTheChangedClassAreCalledEachOnce) {
  hardware_notifier notifier;
  call_counter first, second, other;
  notifier.subscribe(GUID_DEVINTERFACE_COMPORT, first.callback());
  notifier.subscribe(GUID_DEVINTERFACE_COMPORT, second.callback());
  notifier.subscribe(other_class, other.callback());
  arrive(notifier);
  clock_.advance_ms(1000);
  ASSERT_TRUE(first.wait_for(1));
  ASSERT_TRUE(second.wait_for(1));
  // Gives a wrong call to other, or a second one to first, time to show up before the counts are
  // read.
  advance(2000);
  EXPECT_EQ(other.count(), 0);
  EXPECT_EQ(first.count(), 1);
}

TEST_F(HardwareNotifier, EventsWithoutAnInterfaceHeaderAreIgnored) {
  hardware_notifier notifier;
  call_counter counter;
  notifier.subscribe(GUID_DEVINTERFACE_COMPORT, counter.callback());
  notifier.on_device_change(DBT_DEVNODES_CHANGED, nullptr);
  // A bare header whose device type is not DBT_DEVTYP_DEVICEINTERFACE, so there is no interface
  // class behind it to read.
  DEV_BROADCAST_HDR volume{sizeof(DEV_BROADCAST_HDR), 2, 0};
  notifier.on_device_change(DBT_DEVICEARRIVAL, &volume);
  auto header = broadcast(GUID_DEVINTERFACE_COMPORT);
  notifier.on_device_change(0x8001, reinterpret_cast<DEV_BROADCAST_HDR*>(&header));  // query remove
  advance(3000);
  EXPECT_EQ(counter.count(), 0);
}

TEST_F(HardwareNotifier, UnsubscribingCancelsAPendingCall) {
  hardware_notifier notifier;
  call_counter kept, dropped;
  notifier.subscribe(GUID_DEVINTERFACE_COMPORT, kept.callback());
  const auto handle = notifier.subscribe(GUID_DEVINTERFACE_COMPORT, dropped.callback());
  arrive(notifier);
  advance(500);
  // Halfway through the delay: the pending call must still reach kept at 1000 ms but not dropped.
  notifier.unsubscribe(handle);
  clock_.advance_ms(500);
  ASSERT_TRUE(kept.wait_for(1));
  advance(2000);
  EXPECT_EQ(dropped.count(), 0);
}

TEST_F(HardwareNotifier, ThreadModeHearsTheSourcesArrivalsAndRemovals) {
  fake_device_table table;
  call_counter counter;
  {
    // The inner scope destroys the notifier before the table and the counter, so the arrival after
    // it meets a source without a listener.
    hardware_notifier notifier(table);
    notifier.subscribe(GUID_DEVINTERFACE_COMPORT, counter.callback());
    serial_device port;
    port.kernel_name = "ttyUSB0";
    port.syspath = "/sys/devices/x/ttyUSB0";
    table.arrive(port);
    advance(300);
    // Removal at 300 ms moves the call to 1300, which is where the next step of the clock lands.
    table.remove(port.syspath);
    clock_.advance_ms(1000);
    ASSERT_TRUE(counter.wait_for(1));
  }
  // Once the notifier is gone the source no longer calls into it.
  serial_device late;
  late.syspath = "/sys/devices/x/ttyUSB1";
  table.arrive(late);
  advance(2000);
  EXPECT_EQ(counter.count(), 1);
}

TEST_F(HardwareNotifier, ACallbackMayUnsubscribeItself) {
  hardware_notifier notifier;
  call_counter counter;
  hardware_notifier::subscription handle = 0;
  // handle is captured by reference because subscribe returns it only after the lambda is built.
  // It is set in time, since the clock has not moved yet.
  handle = notifier.subscribe(GUID_DEVINTERFACE_COMPORT, [&, count = counter.callback()] {
    notifier.unsubscribe(handle);
    // Counting comes after unsubscribe, so the wait below also proves that unsubscribe returned.
    // It must not wait for the callback it is called from, and the captured count must outlive the
    // subscription's removal.
    count();
  });
  arrive(notifier);
  clock_.advance_ms(1000);
  ASSERT_TRUE(counter.wait_for(1));
  arrive(notifier);
  advance(2000);
  EXPECT_EQ(counter.count(), 1);
}

}  // namespace
}  // namespace tess::devices
