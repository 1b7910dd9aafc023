/*
 * Runs a piece of work on the host's UI thread and swallows what it throws. The host's ISiteUI
 * supplies the async context, which names the UI thread and carries the cancellation state. Work
 * is called directly when already on that thread or without a context, and otherwise goes through
 * a coroutine that resumes there.
 */
#include "valdrin/sessions/ui_thread.hpp"

#include "platform/base/thread.hpp"
#include "quarn/future.hpp"
#include "quarn/ui_return.hpp"
#include "valdrin/module.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/services/async_context.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vorn/core/base/com/com_ptr.hpp"

namespace valdrin {
namespace {

void run_quietly(const std::function<void()>& work) noexcept {
  try {
    work();
  } catch (...) {
  }
}

// The parameters are taken by value so that they live in the coroutine frame; the caller has
// usually returned before the work runs.
quarn::details::fire_and_forget post_to(
    DWORD ui_thread, std::shared_ptr<quarn::details::cancellation_source_body> cancellation,
    std::function<void()> work) {
  try {
    quarn::details::cancellation_token token(std::move(cancellation));
    co_await quarn::details::post_ui_return{ui_thread, true, &token};
  } catch (...) {
    co_return;  // the window closes, or the thread takes no more messages
  }
  run_quietly(work);
}

}  // namespace

void run_on_ui_thread(std::function<void()> work) {
  vorn::windows::impl::async_context_base* context = nullptr;
  if (vorn::IActivator* activator = host_activator()) {
    vorn::com::details::com_ptr<ISiteUI> ui;
    activator->QueryInterface(ISiteUI::iid, ui.put_void());
    if (ui) context = ui->get_async_context();
  }
  // In-place work on the UI thread obeys cancellation too, as posted work does through its token.
  if (!context || context->ui_thread_id == GetCurrentThreadId()) {
    if (!context || !context->cancellation.is_cancelled()) run_quietly(work);
    return;
  }
  post_to(context->ui_thread_id, context->cancellation.body(), std::move(work));
}

}  // namespace valdrin
