// The decisions of the general site that need no window: the update-check interval, the
// reporter key name and the "*" mark of modified document titles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vintrop::sites::detail {

// 7 days in 100-ns ticks.
inline constexpr std::int64_t update_check_interval = 6048000000000;

// Whether the update check starts now for the "cfuMode" value (0 never, 2 weekly, else always).
// Weekly: a last check up to 7 days before `now` skips it; otherwise `last_check` becomes `now`.
// A last check after `now` (a clock moved back) counts as stale.
bool update_check_due(std::int32_t cfu_mode, std::int64_t now, std::int64_t& last_check) noexcept;

// The crash reporter's registry key name for a product: "Crash Reporter\<name>".
std::u16string reporter_key_name(std::u16string_view product_name);

// The title with the trailing "*" added or removed; unchanged when it already says so.
std::u16string modified_title(std::u16string_view title, bool modified);

// Now in 100-ns ticks since 1970-01-01, from the process clock.
std::int64_t unix_time_ticks() noexcept;

}  // namespace vintrop::sites::detail
