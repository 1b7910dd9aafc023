// Blocking waits on kernel objects through poll(), shared by the handle waits and processes.
#pragma once

#include <memory>
#include <span>

#include "platform/base/handle.hpp"

namespace tess::detail {

// Milliseconds left of a time-out that started at `start_ms` (a steady reading), -1 for INFINITE.
int remaining_ms(DWORD timeout, std::int64_t start_ms) noexcept;
std::int64_t steady_ms() noexcept;

// Waits until one object is signalled and taken: WAIT_OBJECT_0 + index, WAIT_TIMEOUT or WAIT_FAILED.
DWORD wait_any(std::span<const std::shared_ptr<kernel_object>> objects, DWORD milliseconds) noexcept;

}  // namespace tess::detail
