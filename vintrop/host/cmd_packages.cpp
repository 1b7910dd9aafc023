// vintrophost packages DIR KEYDIR: the modules, classes and start-up order of the packages in DIR.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "vintrop/components/component_registry.hpp"
#include "vintrop/host/command.hpp"

namespace {

// Joins the values with commas and no spaces, so 1 and 31 give 0x1,0x1F; an empty list gives an
// empty string. The comma goes before every item but the first, and the longest item,
// ",0xFFFFFFFF", fits the buffer.
std::string hex_list(const std::vector<std::uint32_t>& values) {
  std::string out;
  char item[16];
  for (auto v : values) {
    std::snprintf(item, sizeof item, "%s0x%X", out.empty() ? "" : ",", unsigned(v));
    out += item;
  }
  return out;
}

int run(const vintrophost::args_t& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: vintrophost packages DIR KEYDIR\n");
    return 2;
  }
  const auto crypto = vintrop::package_crypto::from_folder(args[1]);
  vintrop::component_registry registry(args[0]);
  vintrop::load_component_packages(registry, crypto, args[0]);
  // Modules and classes are printed before the start-up order is worked out, so they are still
  // listed when sorting fails.
  for (const auto* module : registry.modules())
    std::printf("module %s mark=%u classes=%zu\n", module->file_name.c_str(), unsigned(module->mark),
                module->class_count);
  for (const auto* desc : registry.classes())
    std::printf("class %s cat=%u ver=%u name=0x%08X flags=0x%X required=%d deps=%s module=%s\n",
                format_guid(desc->clsid).c_str(), unsigned(desc->category), unsigned(desc->version),
                unsigned(desc->name_hash), unsigned(desc->flags), desc->required ? 1 : 0,
                hex_list(desc->dependencies).c_str(), desc->owner->file_name.c_str());
  std::vector<const vintrop::class_desc*> order;
  // A start-up order that cannot be made arrives as invalid_argument. It is reported on stdout
  // after the listings, with exit code 3 to tell it from the 2 of wrong usage.
  try {
    order = registry.sort_startup_classes();
  } catch (const std::invalid_argument& e) {
    std::printf("error: %s\n", e.what());
    return 3;
  }
  for (const auto* desc : order) std::printf("startup %s\n", format_guid(desc->clsid).c_str());
  return 0;
}

vintrophost::command_registration reg{{"packages", "packages DIR KEYDIR", &run}};

}  // namespace
