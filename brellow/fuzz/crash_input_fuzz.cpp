// Feeds arbitrary bytes to what the reporter reads from the crashed program: the hand-off
// section, the ELF notes of its images (as memory and as a file), and its maps. Every read must
// stay inside the input.
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "brellow/dump/elf_build_id.hpp"
#include "brellow/dump/process_snapshot.hpp"
#include "brellow/report/crash_description.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brellow::report::read_crash_description(std::span(data, size));
  const auto read = [&](std::uint64_t at, void* out, std::size_t n) -> std::size_t {
    if (at >= size) return 0;
    const std::size_t got = std::min<std::uint64_t>(n, size - at);
    std::memcpy(out, data + at, got);
    return got;
  };
  brellow::dump::build_id_from_image(read);
  brellow::dump::build_id_from_file(read);
  brellow::dump::parse_maps(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
