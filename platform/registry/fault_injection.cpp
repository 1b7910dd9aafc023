/*
 * Passes the public test hook on to the hive class's static one, so no hive object is needed.
 */
#include "platform/registry/fault_injection.hpp"

#include "platform/registry/detail/hive.hpp"

namespace tess::registry {

void inject_append_failure(std::size_t bytes, std::size_t skip) {
  detail::hive::inject_append_failure(bytes, skip);
}

}  // namespace tess::registry
