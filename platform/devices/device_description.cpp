/*
 * Derives the texts shown for a port from what was read about its hardware. A USB parent decides
 * first, then a PnP id, then a PCI parent, and last the driver or kernel name.
 */
#include "platform/devices/device_description.hpp"

#include <cstdio>

namespace tess::devices {
namespace {

// Formats with two fields ignore `c`.
std::string hex_ids(const char* format, unsigned a, unsigned b, unsigned c = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

device_description describe(const serial_device& device, int com_number) {
  device_description d;
  if (device.usb) {
    const usb_parent& usb = *device.usb;
    // The device's own product string wins over the database name, and the fixed text comes last.
    d.description = !usb.product_name.empty()             ? usb.product_name
                    : !device.model_from_database.empty() ? device.model_from_database
                                                          : "USB Serial Port";
    d.manufacturer = !usb.manufacturer.empty() ? usb.manufacturer : device.vendor_from_database;
    // Most specific id first: vendor 0x1A2, product 0x3 and revision 0x100 give
    // "USB\VID_01A2&PID_0003&REV_0100", then the same without the revision.
    d.hardware_ids = {hex_ids("USB\\VID_%04X&PID_%04X&REV_%04X", usb.vendor, usb.product, usb.revision),
                      hex_ids("USB\\VID_%04X&PID_%04X", usb.vendor, usb.product)};
  } else {
    d.description = "Communications Port";
    d.manufacturer = "(Standard port types)";
    if (!device.pnp_id.empty()) {
      d.hardware_ids = {"ACPI\\" + device.pnp_id, "*" + device.pnp_id};
    } else if (device.pci) {
      d.hardware_ids = {hex_ids("PCI\\VEN_%04X&DEV_%04X", device.pci->vendor, device.pci->device)};
    } else {
      d.hardware_ids = {"TTY\\" + (device.driver.empty() ? device.kernel_name : device.driver)};
    }
  }
  // Reached by USB devices for which neither source named a manufacturer.
  if (d.manufacturer.empty()) d.manufacturer = "(Standard port types)";
  d.location = !device.id_path.empty() ? device.id_path : device.parent_name;
  d.friendly_name =
      com_number > 0 ? d.description + " (COM" + std::to_string(com_number) + ")" : d.description;
  return d;
}

}  // namespace tess::devices
