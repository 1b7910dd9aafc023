// Fault injection for tests of code that writes the registry: a torn journal append, as a crash
// in the middle of a write would leave it.
#pragma once

#include <cstddef>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess::registry {

// Lets `skip` journal appends of any hive pass, then makes the next one fail after writing
// `bytes` bytes of it. SIZE_MAX as `bytes` turns the injection off.
void inject_append_failure(std::size_t bytes, std::size_t skip = 0);

}  // namespace tess::registry

TESS_API_END
