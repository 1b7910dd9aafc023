// Feeds arbitrary bytes to the .res parser and the version block reader; every read must stay
// inside the input.
#include <cstdint>
#include <vector>

#include "platform/base/detail/res_file.hpp"
#include "platform/base/detail/version_block.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span bytes(reinterpret_cast<const std::byte*>(data), size);
  std::vector<tess::detail::res_entry> entries;
  tess::detail::parse_res(bytes, entries);
  for (const auto& e : entries) {
    tess::detail::version_value value;
    tess::detail::find_version_value(e.data, u"\\StringFileInfo\\040904e4\\ProductName", value);
  }
  tess::detail::version_value value;
  tess::detail::find_version_value(bytes, u"\\", value);
  tess::detail::find_version_value(bytes, u"\\VarFileInfo\\Translation", value);
  return 0;
}
