// Reading a device information set's devices in order, telling a complete listing from one that
// stopped on an error.
#pragma once

#include <vector>

#include "platform/devices/setup_api.hpp"

namespace valdrin::detail {

struct device_listing {
  std::vector<SP_DEVINFO_DATA> devices;
  // False when a device could not be read: the devices after it are unknown, not gone.
  bool complete = true;
};

// `read(index, device)` is SetupDiEnumDeviceInfo on the set; only ERROR_NO_MORE_ITEMS ends the
// listing normally.
template <class Read>
device_listing read_device_listing(Read&& read) {
  device_listing listing;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
    if (!read(index, device)) {
      listing.complete = GetLastError() == ERROR_NO_MORE_ITEMS;
      return listing;
    }
    listing.devices.push_back(device);
  }
}

}  // namespace valdrin::detail
