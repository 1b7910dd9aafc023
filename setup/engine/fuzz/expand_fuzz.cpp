// Property expansion over arbitrary texts: the first line is the text, the others NAME=VALUE
// properties that may refer to each other (and to themselves).
#include <cstdint>
#include <string>

#include "setup/engine/properties.hpp"
#include "setup/engine/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string all;
  for (std::size_t i = 0; i < size; ++i) all.push_back(char16_t(data[i] < 0x80 ? data[i] : 0x100 + data[i]));
  setup::property_map map;
  std::size_t start = all.find(u'\n');
  const std::u16string text = all.substr(0, start);
  while (start != std::u16string::npos) {
    const std::size_t next = all.find(u'\n', start + 1);
    const std::u16string line =
        all.substr(start + 1, next == std::u16string::npos ? std::u16string::npos : next - start - 1);
    if (const auto eq = line.find(u'='); eq != std::u16string::npos)
      map[setup::property_name(line.substr(0, eq))] = line.substr(eq + 1);
    start = next;
  }
  setup::expand_properties(map, text, false);
  setup::expand_properties(map, text, true);
  setup::parse_version(text);
  return 0;
}
