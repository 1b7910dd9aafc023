// vornhost service-id GUID: prints the service id of a settings component type.
#include <cstdio>

#include "vorn/core/base/services/service_id.hpp"
#include "vorn/core/host/command.hpp"

namespace {

int run(const vornhost::args_t& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vornhost service-id {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}\n");
    return 2;
  }
  const auto guid = parse_guid(args[0]);
  if (!guid) {
    std::fprintf(stderr, "vornhost service-id: not a GUID: %s\n", args[0].c_str());
    return 2;
  }
  std::printf("0x%08X\n", static_cast<unsigned>(vorn::services::service_id_of(*guid)));
  return 0;
}

vornhost::command_registration reg{{"service-id", "service-id GUID", &run}};

}  // namespace
