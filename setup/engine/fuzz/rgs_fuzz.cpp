// Arbitrary bytes as a registry script (UTF-16LE units): the parser must accept or refuse
// without crashing, and an accepted tree must respect the nesting limit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/engine/registry_script.hpp"

namespace {

std::size_t depth(const std::vector<setup::rgs_entry>& entries) {
  std::size_t deepest = 0;
  for (const auto& e : entries) deepest = std::max(deepest, 1 + depth(e.children));
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
  const auto parsed = setup::parse_registry_script(text);
  if (parsed.hr == S_OK && (parsed.entries.empty() || depth(parsed.entries) > setup::rgs_max_depth))
    std::abort();
  if (parsed.hr != S_OK && !parsed.entries.empty()) std::abort();
  if (!parsed.expected.empty() && parsed.position > text.size()) std::abort();
  return 0;
}
