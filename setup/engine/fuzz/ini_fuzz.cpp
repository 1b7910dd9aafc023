// Arbitrary bytes as a configuration file: the reader, its number and list readers, and the
// component and feature readers over whatever sections result.
#include <cstdint>
#include <span>

#include "quarn/error.hpp"
#include "setup/engine/component.hpp"
#include "setup/engine/feature.hpp"
#include "setup/engine/ini_file.hpp"

// Runs arbitrary bytes through the configuration parser, then reads the listed components and
// builds a feature tree over the ones that could be read, with an hresult_error counting as a
// proper refusal at each stage.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto config = setup::ini_file::parse(std::span(reinterpret_cast<const std::byte*>(data), size));
    std::vector<setup::component_t> components;
    if (const auto* general = config.find(u"General")) {
      for (const auto& name : general->get_vector(u"components")) {
        try {
          if (auto c = setup::component_t::read(config, name, {10, 0, 19045}))
            components.push_back(std::move(*c));
        } catch (const quarn::details::hresult_error&) {
        }
      }
      try {
        // The remainder keeps the count between 0 and 63, so a huge number in the input cannot
        // stall the run: 130 becomes 2.
        setup::feature_tree::read(config, general->get_number(u"featuresets") % 64,
                                  [&](std::u16string_view n) {
                                    // The pointers handed out lead into `components`, which no
                                    // longer grows at this point.
                                    for (auto& c : components)
                                      if (c.name == n) return &c;
                                    return static_cast<setup::component_t*>(nullptr);
                                  });
      } catch (const quarn::details::hresult_error&) {
      }
    }
  } catch (const quarn::details::hresult_error&) {
  }
  return 0;
}
