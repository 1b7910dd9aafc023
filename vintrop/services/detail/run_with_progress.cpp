/*
 * Forwards a future and its dialog settings to the UI layer's progress runner, moving the future
 * and the text and passing the remaining arguments through unchanged.
 */
#include "vintrop/services/delayed_impl.hpp"
#include "vorn/ui/dialogs/progress_dialog.hpp"

namespace vorn::services {

void run_with_progress_dialog(quarn::details::future_base operation, HWND owner, std::u16string text,
                              const quarn::details::cancellation_source* cancel, std::int64_t delay,
                              const std::atomic<std::int32_t>* progress) {
  vorn::ui::run_with_progress(std::move(operation), owner, std::move(text), cancel, delay, progress);
}

}  // namespace vorn::services
