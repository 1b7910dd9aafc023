// vintrophost crash-layout: the crash hand-off section's fields, "name offset size" per line.
#include <cstdio>

#include "vintrop/crash/snapshot_description.hpp"
#include "vintrop/host/command.hpp"

namespace {

int run_crash_layout(const vintrophost::args_t& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: vintrophost crash-layout\n");
    return 2;
  }
  for (const auto& field : vintrop::crash::snapshot_description_fields)
    std::printf("%.*s %zu %zu\n", int(field.name.size()), field.name.data(), field.offset, field.size);
  return 0;
}

vintrophost::command_registration crash_layout_reg{{"crash-layout", "crash-layout", &run_crash_layout}};

}  // namespace
