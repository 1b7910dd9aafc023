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
    // Non-canonical input (flag bits, set bytes above 1, the kind's top bit) is normalised, so
    // the first rewrite may differ from the input; from then on a rewrite is a fixed point.
    std::vector<std::uint8_t> once;
    doc.serialize(once);
    svg::reader again(once);
    svg::document copy(1);
    if (!copy.decode(again) || again.position() != once.size()) __builtin_trap();
    std::vector<std::uint8_t> twice;
    copy.serialize(twice);
    if (twice != once) __builtin_trap();
    doc.render(8, 8, std::uint32_t{1}, 96);
  }
  return 0;
}
