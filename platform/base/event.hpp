// Event objects (manual and auto reset) over eventfd, so they can be waited on with other handles
// and handed to child processes as descriptors.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/handle.hpp"

TESS_API_BEGIN

struct SECURITY_ATTRIBUTES;

// Named events are not supported: a name fails with ERROR_NOT_SUPPORTED.
HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL manual_reset, BOOL initial_state,
                    LPCWSTR name) noexcept;
BOOL SetEvent(HANDLE event) noexcept;
BOOL ResetEvent(HANDLE event) noexcept;

namespace tess {

// Wraps an eventfd inherited from another process as an event handle; takes ownership of fd.
HANDLE adopt_event_fd(int fd, bool manual_reset) noexcept;

}  // namespace tess

TESS_API_END
