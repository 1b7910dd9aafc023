// Stable COM numbers. ttyS<n> is COM(n+1); every other port keeps the number first given to its
// identity, remembered per user in the registry (REG_DWORD per identity under
// HKCU\Software\QVX Software\COM Name Arbiter, with a "seen" stamp in its "Seen" subkey).
// Adapters that share a USB serial are remembered by the USB port they are plugged into. A new
// identity gets the lowest free number from 3; at most 256 identities are kept, the least
// recently seen absent one gives way.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/devices/serial_device.hpp"

TESS_API_BEGIN

namespace tess::devices {

inline constexpr int max_com_number = 256;
inline constexpr std::size_t max_remembered_identities = 256;

class com_arbiter {
 public:
  // The numbers of the present ports, by syspath; a port that cannot have one is left out.
  // Reads and updates what is remembered.
  std::map<std::string, int> assign(const std::vector<serial_device>& present);

  // What is remembered: identity → number, and the stamp of when it was last seen.
  struct remembered {
    int number = 0;
    std::uint64_t seen = 0;
    friend bool operator==(const remembered&, const remembered&) = default;
  };
  static std::map<std::string, remembered> load();

 private:
  static void store(const std::map<std::string, remembered>& entries,
                    const std::map<std::string, remembered>& before);
};

}  // namespace tess::devices

TESS_API_END
