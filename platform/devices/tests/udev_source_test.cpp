// The libudev source over a umockdev testbed (run under umockdev-wrapper).
#include <gtest/gtest.h>
#include <umockdev.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/devices/com_arbiter.hpp"
#include "platform/devices/device_source.hpp"
#include "platform/registry/tests/registry_fixture.hpp"

namespace tess::devices {
namespace {

// Plugs fake devices into a umockdev testbed and reads them back through make_udev_source. The
// registry fixture beneath it gives com_arbiter a place to keep numbers between calls.
class UdevSource : public registry_test {
 protected:
  void SetUp() override {
    registry_test::SetUp();
    // Created before the check below, because gtest runs TearDown even when SetUp stops at a
    // failed ASSERT, and TearDown releases it.
    testbed_ = umockdev_testbed_new();
    // Outside the wrapper libudev would look at the machine's real devices, so the test must not
    // go on.
    ASSERT_TRUE(umockdev_in_mock_environment()) << "run under umockdev-wrapper";
  }
  void TearDown() override {
    g_object_unref(testbed_);
    registry_test::TearDown();
  }

  // A USB adapter with one port; returns the tty's syspath.
  std::string add_usb_adapter(const std::string& bus_name, const std::string& tty, const char* serial) {
    // Attributes and then properties follow as name and value pairs, each run closed by a null.
    // The returned path serves as the parent of the next device, which builds the chain from USB
    // device to interface to tty that the source climbs.
    gchar* usb = umockdev_testbed_add_device(
        testbed_, "usb", bus_name.c_str(), nullptr, "idVendor", "0403", "idProduct", "6001", "bcdDevice",
        "0600", "product", "FT232R USB UART", "manufacturer", "FTDI", serial ? "serial" : nullptr, serial,
        nullptr, "DEVTYPE", "usb_device", nullptr);
    gchar* intf =
        umockdev_testbed_add_device(testbed_, "usb", (bus_name + ":1.0").c_str(), usb, "bInterfaceNumber",
                                    "00", nullptr, "DEVTYPE", "usb_interface", nullptr);
    gchar* port = umockdev_testbed_add_device(testbed_, "tty", tty.c_str(), intf, nullptr, "DEVNAME",
                                              ("/dev/" + tty).c_str(), nullptr);
    // Copied before port is freed; the strings umockdev returns belong to the caller.
    std::string syspath = port;
    g_free(usb);
    g_free(intf);
    g_free(port);
    return syspath;
  }

  // The source's listing in kernel-name order (empty when it failed).
  static std::vector<serial_device> listed_by_name() {
    // A failed listing becomes an empty one, which the size checks in the tests then catch.
    auto ports = make_udev_source()->enumerate().value_or(std::vector<serial_device>{});
    // Tests pick ports by position, so the order must not depend on the enumeration. "ttyS0" sorts
    // before "ttyUSB0".
    std::sort(ports.begin(), ports.end(),
              [](const serial_device& a, const serial_device& b) { return a.kernel_name < b.kernel_name; });
    return ports;
  }

  // Takes out an adapter that add_usb_adapter added, its tty and interface first: umockdev drops
  // only the links of the device it is given, and the same names are plugged in again.
  void unplug_usb_adapter(const std::string& tty_syspath) {
    // The nesting made by add_usb_adapter lets the parents be read off the path: the tty lies in
    // the interface's directory, and that in the USB device's.
    const std::filesystem::path tty = tty_syspath;
    const std::filesystem::path intf = tty.parent_path();
    for (const auto& device : {tty, intf, intf.parent_path()})
      umockdev_testbed_remove_device(testbed_, device.c_str());
  }

  // Owned by the fixture: made in SetUp, released in TearDown.
  UMockdevTestbed* testbed_ = nullptr;
};

TEST_F(UdevSource, ListsPortsWithAPhysicalParentAndTheirUsbStrings) {
  add_usb_adapter("1-1", "ttyUSB0", "A1");
  // A built-in port, an empty serial-core slot and a virtual console.
  gchar* pnp =
      umockdev_testbed_add_device(testbed_, "pnp", "00:01", nullptr, "id", "PNP0501", nullptr, nullptr);
  // ttyS0 and ttyS1 hang on the same parent and differ in type. The one with type 0 is an empty
  // slot and must be left out; tty0 is left out for want of a parent.
  g_free(umockdev_testbed_add_device(testbed_, "tty", "ttyS0", pnp, "type", "4", nullptr, "DEVNAME",
                                     "/dev/ttyS0", nullptr));
  g_free(umockdev_testbed_add_device(testbed_, "tty", "ttyS1", pnp, "type", "0", nullptr, "DEVNAME",
                                     "/dev/ttyS1", nullptr));
  g_free(umockdev_testbed_add_device(testbed_, "tty", "tty0", nullptr, nullptr, "DEVNAME", "/dev/tty0",
                                     nullptr));
  g_free(pnp);

  const auto ports = listed_by_name();
  // Four ttys were added and two remain.
  ASSERT_EQ(ports.size(), 2u);
  const serial_device& builtin = ports[0];
  EXPECT_EQ(builtin.kernel_name, "ttyS0");
  EXPECT_EQ(builtin.pnp_id, "PNP0501");
  EXPECT_FALSE(builtin.usb);
  const serial_device& usb = ports[1];
  EXPECT_EQ(usb.kernel_name, "ttyUSB0");
  EXPECT_EQ(usb.device_node, "/dev/ttyUSB0");
  ASSERT_TRUE(usb.usb);
  // The attribute is the text "0403" and is read as hexadecimal, without a prefix.
  EXPECT_EQ(usb.usb->vendor, 0x0403);
  EXPECT_EQ(usb.usb->product, 0x6001);
  EXPECT_EQ(usb.usb->revision, 0x0600);
  EXPECT_EQ(usb.usb->product_name, "FT232R USB UART");
  EXPECT_EQ(usb.usb->manufacturer, "FTDI");
  EXPECT_EQ(usb.usb->serial, "A1");
  EXPECT_EQ(usb.usb->interface_number, 0);
  EXPECT_EQ(device_identity(usb), "usb:0403:6001:A1:0");
}

TEST_F(UdevSource, ReadsAttributesAsTheKernelWritesThemAndFindsAPciCard) {
  // The kernel ends each attribute with a line end; a card's port sits below its PCI device.
  gchar* usb = umockdev_testbed_add_device(testbed_, "usb", "2-1", nullptr, "idVendor", "10c4\n", "idProduct",
                                           "ea60\n", "manufacturer", "Silicon\n", "serial", "0001\n", nullptr,
                                           "DEVTYPE", "usb_device", nullptr);
  // Interface 01, not 00, so that the number checked below cannot be a mere default.
  gchar* intf = umockdev_testbed_add_device(testbed_, "usb", "2-1:1.1", usb, "bInterfaceNumber", "01\n",
                                            nullptr, "DEVTYPE", "usb_interface", nullptr);
  g_free(
      umockdev_testbed_add_device(testbed_, "tty", "ttyUSB3", intf, nullptr, "DEVNAME", "ttyUSB3", nullptr));
  // PCI attributes carry a 0x prefix that the USB ones lack, so the parser has to accept both
  // forms.
  gchar* pci = umockdev_testbed_add_device(testbed_, "pci", "0000:03:00.0", nullptr, "vendor", "0x1415\n",
                                           "device", "0xc158\n", nullptr, nullptr);
  g_free(umockdev_testbed_add_device(testbed_, "tty", "ttyS4", pci, "type", "4\n", nullptr, "DEVNAME",
                                     "ttyS4", nullptr));
  // Freed only now, since usb, intf and pci each served as the parent of a later device.
  for (gchar* device : {usb, intf, pci}) g_free(device);

  const auto ports = listed_by_name();
  ASSERT_EQ(ports.size(), 2u);
  const serial_device& card = ports[0];
  EXPECT_EQ(card.kernel_name, "ttyS4");
  // DEVNAME was given without a directory; the source has to put /dev/ in front. The other test
  // gives the full path and expects it unchanged.
  EXPECT_EQ(card.device_node, "/dev/ttyS4");
  ASSERT_TRUE(card.pci);
  EXPECT_EQ(card.pci->vendor, 0x1415);
  EXPECT_EQ(card.pci->device, 0xc158);
  const serial_device& adapter = ports[1];
  EXPECT_EQ(adapter.device_node, "/dev/ttyUSB3");
  ASSERT_TRUE(adapter.usb);
  EXPECT_EQ(adapter.usb->manufacturer, "Silicon");
  EXPECT_EQ(adapter.usb->interface_number, 1);
  // Taken from the USB device, not from its interface "2-1:1.1".
  EXPECT_EQ(adapter.usb->port_path, "2-1");
  // A line end left on the serial would become part of the identity, and the stored number would
  // no longer be found. The interface "01" appears as plain 1.
  EXPECT_EQ(device_identity(adapter), "usb:10c4:ea60:0001:1");
}

TEST_F(UdevSource, ReplugKeepsTheComNumber) {
  const std::string first = add_usb_adapter("1-1", "ttyUSB0", "A1");
  add_usb_adapter("1-2", "ttyUSB1", "B2");
  // One source serves three listings, so each has to show the devices present at that moment, not
  // those from when the source was made.
  auto source = make_udev_source();
  const auto before = com_arbiter{}.assign(*source->enumerate());
  const int number = before.at(first);

  // Takes out the tty alone. The USB device above it stays, and the port must vanish from the
  // listing all the same.
  umockdev_testbed_remove_device(testbed_, first.c_str());
  const auto without = com_arbiter{}.assign(*source->enumerate());
  EXPECT_EQ(without.size(), 1u);

  // The same serial returns in another USB port and under another tty name. The syspath is new, so
  // the number is looked up under again and not under first.
  const std::string again = add_usb_adapter("1-3", "ttyUSB2", "A1");
  const auto after = com_arbiter{}.assign(*source->enumerate());
  EXPECT_EQ(after.at(again), number);
}

TEST_F(UdevSource, AdaptersSharingASerialAreBothListedWithStableNumbers) {
  const std::string first = add_usb_adapter("1-1", "ttyUSB0", "A1");
  const std::string second = add_usb_adapter("1-2", "ttyUSB1", "A1");
  const auto numbers = com_arbiter{}.assign(*make_udev_source()->enumerate());
  // Both entries must be there before at() is used, which throws for a missing key.
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_NE(numbers.at(first), numbers.at(second));
  // Listed again by a new source, as after a restart.
  EXPECT_EQ(com_arbiter{}.assign(*make_udev_source()->enumerate()), numbers);

  // Both unplugged and plugged into the same USB ports again, the second one first: the tty
  // names swap, the numbers stay with the ports.
  unplug_usb_adapter(first);
  unplug_usb_adapter(second);
  // Now the second adapter gets ttyUSB0, the name the first one had. Following the tty name or the
  // order of plugging would swap the numbers.
  const std::string second_again = add_usb_adapter("1-2", "ttyUSB0", "A1");
  const std::string first_again = add_usb_adapter("1-1", "ttyUSB1", "A1");
  const auto after = com_arbiter{}.assign(*make_udev_source()->enumerate());
  ASSERT_EQ(after.size(), 2u);
  // With equal serials, the USB port is what ties an adapter to its number.
  EXPECT_EQ(after.at(first_again), numbers.at(first));
  EXPECT_EQ(after.at(second_again), numbers.at(second));
}

TEST_F(UdevSource, WatchReportsArrivalAndRemoval) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<device_change, std::string>> seen;
  auto source = make_udev_source();
  // Watching starts before the adapter is added, so its events fall within the watch. The callback
  // locks because the test waits on the same list, and it holds the locals by reference.
  ASSERT_TRUE(source->watch([&](device_change change, const serial_device& device) {
    std::lock_guard lock(mutex);
    seen.emplace_back(change, device.kernel_name);
    changed.notify_all();
  }));
  const std::string port = add_usb_adapter("1-1", "ttyUSB0", "A1");
  umockdev_testbed_uevent(testbed_, port.c_str(), "add");
  umockdev_testbed_uevent(testbed_, port.c_str(), "remove");
  {
    std::unique_lock lock(mutex);
    // Waits for the removal, the last event sent. The checks then look at the first and last
    // entries without fixing the count, so a repeated arrival between them does no harm.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::any_of(seen.begin(), seen.end(),
                         [](const auto& s) { return s.first == device_change::removal; });
    }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::make_pair(device_change::arrival, std::string("ttyUSB0")));
    EXPECT_EQ(seen.back(), std::make_pair(device_change::removal, std::string("ttyUSB0")));
  }
  // Ends the watch while the mutex and the list that the callback refers to still exist.
  source->stop_watching();
}

}  // namespace
}  // namespace tess::devices
