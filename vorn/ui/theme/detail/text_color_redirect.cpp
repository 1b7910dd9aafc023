/*
 * Keeps one process-wide atomic flag that install sets and nothing here clears, so repeated
 * installs change nothing.
 */
#include "vorn/ui/theme/detail/text_color_redirect.hpp"

#include <atomic>

namespace vorn::theme::detail {
namespace {
std::atomic<bool> installed{false};
}  // namespace

void install_text_color_redirect() noexcept { installed.store(true, std::memory_order_release); }
bool text_color_redirect_installed() noexcept { return installed.load(std::memory_order_acquire); }
}  // namespace vorn::theme::detail
