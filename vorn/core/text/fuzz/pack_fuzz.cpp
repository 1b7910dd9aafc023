// Fuzzes the readers of untrusted string data: language pack files and string blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vorn/core/text/language_pack_file.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/core/text/strings_block.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so any read past the end is caught by the sanitizers.
  const std::vector<std::uint8_t> bytes(data, data + size);
  vorn::string_catalog catalog;
  vorn::install_string_table(catalog, bytes, true);
  if (auto pack = vorn::mapped_language_pack::from_bytes(bytes)) {
    for (const char* module : {"vintrop.exe", "valdrin.so", "x"}) {
      const auto block = pack->find_module_strings(module);
      vorn::install_string_table(catalog, block, false, pack);
    }
  } else {
    vorn::install_string_table(catalog, bytes, false);
  }
  for (std::uint32_t id : {0u, 1u, 0x27CB3B23u}) {
    if (const auto* e = vorn::find_in_parent_packs(catalog.current_table().get(), id)) {
      volatile std::size_t n = e->text.size() + e->variants.size();
      for (auto v : e->variants) n = n + (v.empty() ? 0 : v[0]);
      (void)n;
    }
  }
  return 0;
}
