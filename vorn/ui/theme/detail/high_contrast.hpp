// Whether the desktop's high-contrast setting is on; a failed query counts as off.
#pragma once

namespace vorn::theme::detail {
bool high_contrast_on() noexcept;
}  // namespace vorn::theme::detail
