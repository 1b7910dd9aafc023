// Waiting on the UI thread for an asynchronous operation without looking frozen: a silent wait
// first, then a modal dialog with a marquee or percentage bar and Cancel until the operation
// ends. The caller's resources must hold the template of rc/progress_dialog.rc.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/base/types.hpp"
#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"

namespace vorn::ui {

// Milliseconds for a timeout in 100-ns units: 0 for none or a negative one, at most 0x7FFFFFFF.
std::uint32_t timeout_milliseconds(std::int64_t hundred_ns) noexcept;

// Returns once `operation` has ended, whatever its outcome. `delay` (100-ns units, on the
// platform clock) passes silently, running only sent messages; then the dialog shows until the
// end. `cancel` (may be null: Cancel disabled) is cancelled by Cancel; `progress` (may be null:
// always a marquee) is read once a second, -1 meaning unknown, other values clamped to 0...100.
void run_with_progress(quarn::details::future_base operation, HWND owner, std::u16string caption,
                       const quarn::details::cancellation_source* cancel, std::int64_t delay,
                       const std::atomic<std::int32_t>* progress);

}  // namespace vorn::ui
