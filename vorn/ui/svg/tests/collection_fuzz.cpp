// Feeds arbitrary bytes to the collection reader and the document decoder, then renders and
// re-serialises whatever decodes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vorn/ui/svg/collection.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As a whole resource.
  svg::read_only_collection collection(data, std::uint32_t(size));
  for (auto key : collection.list_icons())
    if (const svg::document* d = collection.find_icon(key)) d->render(16, 16, std::uint32_t{0}, 96);
  // As a bare document.
  svg::reader in({data, size});
  svg::document doc(1);
  if (doc.decode(in)) {
    std::vector<std::uint8_t> out;
    doc.serialize(out);
    if (out.size() != in.position()) __builtin_trap();
    for (std::size_t i = 0; i < out.size(); ++i)
      if (out[i] != data[i]) __builtin_trap();
    doc.render(8, 8, std::uint32_t{1}, 96);
  }
  return 0;
}
