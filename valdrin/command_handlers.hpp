// The service id of the request that starts the monitoring tool (no request, no out), which the
// extension answers as the "MonitorPort" command does.
#pragma once

#include "vorn/core/base/services/service_id.hpp"

namespace valdrin {
inline constexpr vorn::services::service_id monitor_port_request = 0x3E1C11F2u;
}  // namespace valdrin
