// Dialog templates come from resources: any bytes must parse or be refused, never overread.
#include <cstddef>
#include <cstdint>

#include "platform/window/detail/dialog_template.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto t = tess::winsys::detail::parse_dialog_template(data, size);
  if (t) {
    std::size_t total = t->title.size() + t->face.size();
    for (auto& item : t->items) total += item.title.text.size() + item.creation_data.size();
    (void)total;
  }
  return 0;
}
