/*
 * Checks how com_arbiter gives COM numbers to serial ports and remembers them between runs. The
 * helpers build made-up serial_device values; assign takes a list of them and returns a map from
 * syspath to number, and load reads back what was stored by identity. The calls of assign run on a
 * fresh com_arbiter, so a number that survives from one call to the next comes through storage,
 * not through the object. Within a test the order of calls matters, because earlier calls decide
 * which numbers are already taken.
 */
#include "platform/devices/com_arbiter.hpp"

#include <gtest/gtest.h>

#include "platform/registry/tests/registry_fixture.hpp"

namespace tess::devices {
namespace {

serial_device usb_port(const std::string& kernel_name, const std::string& serial, int interface = 0) {
  serial_device d;
  d.kernel_name = kernel_name;
  // The path is built from the arguments alone, so a test can call the helper again to rebuild the
  // map key: ("ttyUSB0", "A1") gives "/sys/devices/usb/A1/ttyUSB0". The interface is not part of
  // it, so two interfaces of one adapter need different kernel names.
  d.syspath = "/sys/devices/usb/" + serial + "/" + kernel_name;
  d.parent_syspath = "/sys/devices/usb/" + serial;
  d.usb = usb_parent{0x0403, 0x6001, 0x0600, "FT232R USB UART", "FTDI", serial, interface, ""};
  return d;
}

// An adapter plugged into the USB port `port` ("1-2").
serial_device usb_port_at(const std::string& kernel_name, const std::string& serial,
                          const std::string& port) {
  serial_device d = usb_port(kernel_name, serial);
  // Replaces the serial-based paths of usb_port with port-based ones, so that two adapters with
  // the same serial do not share a map key.
  d.parent_syspath = "/sys/devices/usb1/" + port + "/" + port + ":1.0/" + kernel_name;
  d.syspath = d.parent_syspath + "/tty/" + kernel_name;
  d.usb->port_path = port;
  return d;
}

serial_device builtin_port(int index) {
  serial_device d;
  // The index counts from zero and COM numbers from one, so index 3 is ttyS3 and stands for COM4.
  d.kernel_name = "ttyS" + std::to_string(index);
  d.syspath = "/sys/devices/pnp0/00:0" + std::to_string(index) + "/tty/" + d.kernel_name;
  d.parent_syspath = "/sys/devices/pnp0/00:0" + std::to_string(index);
  d.pnp_id = "PNP0501";
  return d;
}

class ComArbiter : public registry_test {};

TEST_F(ComArbiter, BuiltinPortsAreFixedAndOthersStartAtThree) {
  // ttyS0 and ttyS3 hold 1 and 4. The first adapter gets 3; 4 is taken, so the second moves on to
  // 5. COM2 stays unused although no ttyS1 is present.
  const auto numbers = com_arbiter{}.assign(
      {builtin_port(0), builtin_port(3), usb_port("ttyUSB0", "A1"), usb_port("ttyUSB1", "B2")});
  EXPECT_EQ(numbers.at(builtin_port(0).syspath), 1);
  EXPECT_EQ(numbers.at(builtin_port(3).syspath), 4);
  EXPECT_EQ(numbers.at(usb_port("ttyUSB0", "A1").syspath), 3);
  EXPECT_EQ(numbers.at(usb_port("ttyUSB1", "B2").syspath), 5);
}

TEST_F(ComArbiter, AnIdentityKeepsItsNumberAcrossRunsAndPlugOrder) {
  // Both runs use the name ttyUSB0 and differ in the serial. B2 gets 4, not 3, because the number
  // of the absent A1 stays reserved.
  com_arbiter{}.assign({usb_port("ttyUSB0", "A1")});
  com_arbiter{}.assign({usb_port("ttyUSB0", "B2")});
  // Plugged the other way round, each adapter keeps its own number.
  const auto numbers = com_arbiter{}.assign({usb_port("ttyUSB0", "B2"), usb_port("ttyUSB1", "A1")});
  EXPECT_EQ(numbers.at(usb_port("ttyUSB0", "B2").syspath), 4);
  EXPECT_EQ(numbers.at(usb_port("ttyUSB1", "A1").syspath), 3);
  // Still two records: plugging known adapters in under other tty names adds none.
  EXPECT_EQ(com_arbiter::load().size(), 2u);
}

TEST_F(ComArbiter, APresentBuiltinPortTakesItsNumberBackFromAnIdentity) {
  com_arbiter{}.assign({usb_port("ttyUSB0", "A1")});  // COM3
  // A1 already holds 3, but that is the fixed number of ttyS2, so A1 has to move to the next free
  // one, 4.
  const auto numbers = com_arbiter{}.assign({builtin_port(2), usb_port("ttyUSB0", "A1")});
  EXPECT_EQ(numbers.at(builtin_port(2).syspath), 3);
  EXPECT_EQ(numbers.at(usb_port("ttyUSB0", "A1").syspath), 4);
}

TEST_F(ComArbiter, InterfacesOfOneAdapterAreDistinctPorts) {
  const auto numbers = com_arbiter{}.assign({usb_port("ttyUSB0", "A1", 0), usb_port("ttyUSB1", "A1", 1)});
  // Must be an ASSERT, since the next line dereferences the second entry.
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_NE(numbers.begin()->second, std::next(numbers.begin())->second);
}

TEST_F(ComArbiter, AdaptersSharingASerialAreToldApartByWhereTheyArePlugged) {
  // Alone, an adapter is remembered by its serial, as it always was.
  const serial_device a = usb_port_at("ttyUSB0", "A1", "1-1");
  EXPECT_EQ(com_arbiter{}.assign({a}).at(a.syspath), 3);
  EXPECT_TRUE(com_arbiter::load().contains("usb:0403:6001:A1:0"));
  // A second adapter with that serial: the first keeps its number, the second gets its own.
  const serial_device b = usb_port_at("ttyUSB1", "A1", "1-2");
  // Comparing the whole map also shows that each adapter has exactly one entry.
  EXPECT_EQ(com_arbiter{}.assign({a, b}), (std::map<std::string, int>{{a.syspath, 3}, {b.syspath, 4}}));
  // Each keeps its number alone, under another tty name, and with the tty names swapped.
  const serial_device b_alone = usb_port_at("ttyUSB0", "A1", "1-2");
  EXPECT_EQ(com_arbiter{}.assign({b_alone}).at(b_alone.syspath), 4);
  EXPECT_EQ(com_arbiter{}.assign({a}).at(a.syspath), 3);
  const serial_device a_second = usb_port_at("ttyUSB1", "A1", "1-1");
  EXPECT_EQ(com_arbiter{}.assign({b_alone, a_second}),
            (std::map<std::string, int>{{b_alone.syspath, 4}, {a_second.syspath, 3}}));
  // A serial only one adapter has is not affected.
  const serial_device c = usb_port_at("ttyUSB2", "C3", "1-3");
  // b is not plugged in here, but its 4 is still reserved, so c gets 5.
  EXPECT_EQ(com_arbiter{}.assign({a, c}).at(c.syspath), 5);
  EXPECT_TRUE(com_arbiter::load().contains("usb:0403:6001:C3:0"));
}

TEST_F(ComArbiter, TheLeastRecentlySeenIdentityGivesWayWhenNumbersRunOut) {
  // COM3–COM256: 254 numbers for identities.
  constexpr std::size_t identities = max_com_number - 2;
  // One adapter per run makes S0 the identity seen longest ago and S1 the next. After the loop the
  // numbers 3 to 256 are all taken.
  for (std::size_t i = 0; i < identities; ++i)
    com_arbiter{}.assign({usb_port("ttyUSB0", "S" + std::to_string(i))});
  const auto before = com_arbiter::load();
  ASSERT_EQ(before.size(), identities);
  const int oldest_number = before.at(device_identity(usb_port("ttyUSB0", "S0"))).number;

  // With no number free, the record of S0 is dropped and its number passes to the newcomer, so the
  // count of records stays at 254.
  const auto numbers = com_arbiter{}.assign({usb_port("ttyUSB0", "new")});
  const auto after = com_arbiter::load();
  EXPECT_EQ(after.size(), identities);
  EXPECT_FALSE(after.contains(device_identity(usb_port("ttyUSB0", "S0"))));
  EXPECT_TRUE(after.contains(device_identity(usb_port("ttyUSB0", "S1"))));
  EXPECT_EQ(numbers.at(usb_port("ttyUSB0", "new").syspath), oldest_number);
}

TEST_F(ComArbiter, IdentityFallsBackFromUsbSerialToIdPathToParent) {
  serial_device d = usb_port("ttyUSB0", "A1", 2);
  EXPECT_EQ(device_identity(d), "usb:0403:6001:A1:2");
  // d.usb itself stays set: a USB adapter without a serial must fall through to id_path just as a
  // port without a USB parent would.
  d.usb->serial.clear();
  d.id_path = "pci-0000:00:14.0-usb-0:1:1.0";
  EXPECT_EQ(device_identity(d), d.id_path);
  d.id_path.clear();
  EXPECT_EQ(device_identity(d), d.parent_syspath);
}

TEST(FixedComNumber, OnlyTtySWithAPlainIndexIsFixed) {
  // The number is the index plus one, and 0 means that none is fixed. ttyS255 gives the highest
  // number, 256; ttyS256 would give 257 and is refused. The last index does not fit a 32-bit int
  // and must end as 0, not as a wrapped value.
  const std::pair<const char*, int> cases[] = {{"ttyS0", 1},  {"ttyS255", 256},      {"ttyS256", 0},
                                               {"ttyS", 0},   {"ttyS1a", 0},         {"ttyUSB0", 0},
                                               {"ttyS-1", 0}, {"ttyS99999999999", 0}};
  for (const auto& [name, number] : cases) {
    serial_device d;
    d.kernel_name = name;
    EXPECT_EQ(fixed_com_number(d), number) << name;
  }
}

}  // namespace
}  // namespace tess::devices

namespace tess::devices {
namespace {

class ComArbiterStamps : public registry_test {};

TEST_F(ComArbiterStamps, TheSamePortsSeenAgainChangeNothingStoredAndOthersAreNewer) {
  com_arbiter{}.assign({usb_port("ttyUSB0", "A1"), usb_port("ttyUSB1", "B2")});
  const auto first = com_arbiter::load();
  com_arbiter{}.assign({usb_port("ttyUSB1", "B2"), usb_port("ttyUSB0", "A1")});
  // The stored records are compared whole, so the seen stamps must not move either when the same
  // set is assigned in another order.
  EXPECT_EQ(com_arbiter::load(), first);
  // A1 alone is seen later than B2 from now on.
  com_arbiter{}.assign({usb_port("ttyUSB0", "A1")});
  const auto after = com_arbiter::load();
  EXPECT_GT(after.at(device_identity(usb_port("ttyUSB0", "A1"))).seen,
            after.at(device_identity(usb_port("ttyUSB1", "B2"))).seen);
}

}  // namespace
}  // namespace tess::devices
