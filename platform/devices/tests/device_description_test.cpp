/*
 * Checks the texts that describe builds from a serial_device and a COM number. The cases run from
 * a USB adapter with its own strings, through one without any, to built-in ports told apart by
 * their bus. Each test fills a plain value and compares the fields of the result, so the tests
 * share no state.
 */
#include "platform/devices/device_description.hpp"

#include <gtest/gtest.h>

namespace tess::devices {
namespace {

TEST(DeviceDescription, UsbAdapterIsNamedByItsProductString) {
  serial_device d;
  d.kernel_name = "ttyUSB0";
  d.id_path = "pci-0000:00:14.0-usb-0:2:1.0";
  d.usb = usb_parent{0x0403, 0x6001, 0x0600, "FT232R USB UART", "FTDI", "A1", 0, ""};
  const auto text = describe(d, 3);
  EXPECT_EQ(text.friendly_name, "FT232R USB UART (COM3)");
  EXPECT_EQ(text.description, "FT232R USB UART");
  EXPECT_EQ(text.manufacturer, "FTDI");
  EXPECT_EQ(text.location, d.id_path);
  // The more specific id, with the revision, comes first. Numbers are padded to four hex digits,
  // so 0x0600 becomes REV_0600.
  EXPECT_EQ(text.hardware_ids,
            (std::vector<std::string>{"USB\\VID_0403&PID_6001&REV_0600", "USB\\VID_0403&PID_6001"}));
}

TEST(DeviceDescription, UsbAdapterWithoutStringsFallsBack) {
  serial_device d;
  d.kernel_name = "ttyACM0";
  d.parent_name = "1-2:1.0";
  d.usb = usb_parent{0x2341, 0x0043, 0x0001, "", "", "", 0, ""};
  const auto text = describe(d, 7);
  EXPECT_EQ(text.friendly_name, "USB Serial Port (COM7)");
  EXPECT_EQ(text.manufacturer, "(Standard port types)");
  // id_path is empty here, so the location falls back to the parent's name.
  EXPECT_EQ(text.location, "1-2:1.0");
  d.model_from_database = "Uno R3";
  d.vendor_from_database = "Arduino SA";
  // With no strings from the device itself, the database names win over the generic texts seen
  // above.
  EXPECT_EQ(describe(d, 7).description, "Uno R3");
  EXPECT_EQ(describe(d, 7).manufacturer, "Arduino SA");
}

TEST(DeviceDescription, BuiltinPortsByTheirBus) {
  // The first two rows also carry a driver, which must not show up in the ids: it is used when
  // there is neither a PnP id nor a PCI parent. PCI numbers come out in upper case, 0x9d3d as
  // 9D3D.
  struct {
    const char* pnp;
    std::optional<pci_parent> pci;
    const char* driver;
    std::vector<std::string> ids;
  } cases[] = {
      {"PNP0501", std::nullopt, "serial", {"ACPI\\PNP0501", "*PNP0501"}},
      {"", pci_parent{0x8086, 0x9d3d}, "serial", {"PCI\\VEN_8086&DEV_9D3D"}},
      {"", std::nullopt, "serial8250", {"TTY\\serial8250"}},
  };
  for (const auto& c : cases) {
    serial_device d;
    d.kernel_name = "ttyS0";
    d.pnp_id = c.pnp;
    d.pci = c.pci;
    d.driver = c.driver;
    const auto text = describe(d, 1);
    EXPECT_EQ(text.friendly_name, "Communications Port (COM1)");
    EXPECT_EQ(text.manufacturer, "(Standard port types)");
    EXPECT_EQ(text.hardware_ids, c.ids);
  }
}

}  // namespace
}  // namespace tess::devices
