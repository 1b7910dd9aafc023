// Feeds arbitrary text to the settings reader: it must fail cleanly or give a record whose
// written text reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vorn/core/settings/foundation_components.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vorn::settings::root_component root;
  vorn::settings::add_foundation_components(root);
  try {
    load_settings_from_json(text, root, size % 2 ? vorn::nsm::details::load_replace : 0);
  } catch (const vorn::nsm::details::load_exception&) {
    return 0;
  }
  const std::string first = save_settings_to_json(root);
  vorn::settings::root_component again;
  vorn::settings::add_foundation_components(again);
  try {
    load_settings_from_json(first, again, 0);
  } catch (const vorn::nsm::details::load_exception&) {
    std::abort();  // the writer produced text its reader refuses
  }
  if (save_settings_to_json(again) != first) std::abort();
  return 0;
}
