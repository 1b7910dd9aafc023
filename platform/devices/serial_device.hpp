// What the machine tells about one serial port: the tty, its parent device and the identity
// its COM number is kept under. Filled by a device source (udev or the test table).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess::devices {

struct usb_parent {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::uint16_t revision = 0;  // bcdDevice
  std::string product_name;    // device-controlled text
  std::string manufacturer;    // device-controlled text
  std::string serial;          // device-controlled text
  int interface_number = -1;   // -1: unknown
  std::string port_path;       // where it is plugged: the USB device's kernel name, "1-1.2"
};

struct pci_parent {
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;
};

struct serial_device {
  std::string kernel_name;     // "ttyUSB0"
  std::string syspath;         // "/sys/devices/.../tty/ttyUSB0"
  std::string device_node;     // "/dev/ttyUSB0"
  std::string parent_syspath;  // the physical parent
  std::string parent_name;     // kernel name of the nearest physical parent
  std::string driver;          // driver of the parent, "" when unknown
  std::string id_path;         // udev's ID_PATH, "" without udevd
  std::string model_from_database;
  std::string vendor_from_database;
  std::string pnp_id;  // "PNP0501" for a pnp parent
  std::optional<usb_parent> usb;
  std::optional<pci_parent> pci;
};

// "COM<n>" for n in 1–256 is kept fixed for ttyS<n-1>; 0 when the tty is not one.
int fixed_com_number(const serial_device& device);

// The key a port's COM number is remembered under: "usb:<vid>:<pid>:<serial>:<interface>" for
// a USB device with a serial, else ID_PATH, else the parent's sysfs path.
std::string device_identity(const serial_device& device);

// The identity with where a USB device with a serial is plugged: "<identity>@<port path>" (the
// parent's sysfs path when the port path is unknown), which tells apart adapters that share one
// serial; the identity itself for every other port.
std::string located_identity(const serial_device& device);

}  // namespace tess::devices

TESS_API_END
