// The program's global service provider: the registry that the entry function builds in its own
// frame and points this at before anything else runs; valid until the entry function returns.
#pragma once

#include "vorn/core/base/services/services.hpp"

namespace vorn::services {

extern IServices* process_services;

}  // namespace vorn::services
