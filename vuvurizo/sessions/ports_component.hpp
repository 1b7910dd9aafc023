// The "Ports" settings component: the line settings the user chose for each port name, kept with
// the application's settings. Each entry holds the settings as their record text
// ("115200,8,N,1,none").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/guid.hpp"
#include "vorn/core/settings/component.hpp"

namespace vuvurizo {

struct ports_record {
  static constexpr GUID type_id = make_guid("{FE4D480E-13B4-4DA1-B678-9AE33E68C869}");

  struct entry {
    std::u16string name;
    std::u16string settings;
    friend bool operator==(const entry&, const entry&) = default;
  };
  std::vector<entry> ports;

  void write(vorn::nsm::details::writer_context& ctx, std::string_view name, std::uint32_t tag) const;
  void read(vorn::nsm::details::reader_context& ctx);
  friend bool operator==(const ports_record&, const ports_record&) = default;
};

// Where the component is placed in the application's settings.
inline constexpr std::string_view ports_component_path = "Vuvurizo/Ports";

// A new component without entries; the first one registers the type.
vorn::com::details::com_ptr<vorn::nsm::details::IComponent> make_ports_component();

}  // namespace vuvurizo
