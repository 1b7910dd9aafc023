// vintrophost version-newer PACKED A.B.C.D: "newer" when the packed version (as an update manifest
// gives it) is greater than the program version A.B.C.D, compared part by part; else "not newer".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "vintrop/host/command.hpp"
#include "vorn/core/net/update_manifest.hpp"

namespace {

// Decimal digits only, up to `limit`.
bool parse_decimal(const std::string& text, unsigned long limit, unsigned long& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10)
    return false;
  out = std::strtoul(text.c_str(), nullptr, 10);
  return out <= limit;
}

// "A.B.C.D", each part 0 to 65535.
bool parse_program_version(const std::string& text, vorn::version_parts& out) {
  std::uint32_t* parts[] = {&out.major, &out.minor, &out.build, &out.revision};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t dot = i < 3 ? text.find('.', start) : text.size();
    if (dot == std::string::npos) return false;
    unsigned long value = 0;
    if (!parse_decimal(text.substr(start, dot - start), 0xFFFF, value)) return false;
    *parts[i] = static_cast<std::uint32_t>(value);
    start = dot + 1;
  }
  return true;
}

int run_version_newer(const vintrophost::args_t& args) {
  unsigned long packed = 0;
  vorn::version_parts program;
  if (args.size() != 2 || !parse_decimal(args[0], 0xFFFFFFFFul, packed) ||
      !parse_program_version(args[1], program)) {
    std::fprintf(stderr, "usage: vintrophost version-newer PACKED A.B.C.D\n");
    return 2;
  }
  const vorn::version_parts offered = vorn::split_version(static_cast<std::uint32_t>(packed));
  const bool newer = std::tie(offered.major, offered.minor, offered.build, offered.revision) >
                     std::tie(program.major, program.minor, program.build, program.revision);
  std::puts(newer ? "newer" : "not newer");
  return 0;
}

vintrophost::command_registration version_newer_reg{
    {"version-newer", "version-newer PACKED A.B.C.D", &run_version_newer}};

}  // namespace
