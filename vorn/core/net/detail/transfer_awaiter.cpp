/*
 * Lets a coroutine wait for one transfer. await_suspend() starts it, the completion stores the
 * result in a shared operation, and the waiter is resumed on the thread pool, where await_resume()
 * hands the result over. throw_if_failed() then turns a result into an exception when it is not
 * acceptable.
 */
#include "vorn/core/net/detail/transfer_awaiter.hpp"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "quarn/thread_pool.hpp"
#include "vorn/core/net/http_exception.hpp"

namespace vorn::net::detail {

struct transfer_awaiter::operation {
  std::mutex lock;
  std::shared_ptr<transfer> handle;
  bool cancel_requested = false;
  transfer_result result;
  std::coroutine_handle<> waiter;
  // Set by whichever of suspension and completion comes first; the second one resumes.
  std::atomic<bool> met{false};

  void cancel() {
    std::shared_ptr<transfer> h;
    {
      std::lock_guard guard(lock);
      cancel_requested = true;
      // Still null when the cancel comes before start() has returned; cancel_requested then tells
      // await_suspend() to pass it on.
      h = handle;
    }
    if (h) h->cancel();
  }
};

void transfer_awaiter::canceller::operator()() const noexcept { op->cancel(); }

transfer_awaiter::transfer_awaiter(quarn::details::cancellation_token* token, transfer_request request)
    : op_(std::make_shared<operation>()), request_(std::move(request)) {
  if (token)
    subscription_ =
        std::make_unique<quarn::details::cancellation_subscription<canceller>>(*token, canceller{op_});
}

transfer_awaiter::~transfer_awaiter() = default;

bool transfer_awaiter::await_suspend(std::coroutine_handle<> waiter) {
  // A local reference is needed: once met is exchanged below, another thread may resume the
  // coroutine and destroy this awaiter.
  auto op = op_;
  op->waiter = waiter;
  auto handle = transport::instance().start(std::move(request_), [op](transfer_result r) {
    op->result = std::move(r);
    if (op->met.exchange(true, std::memory_order_acq_rel)) {
      // If the pool does not take the work, the waiter resumes on the thread that ran the
      // callback, so it is not left hanging.
      if (!quarn::details::submit_to_thread_pool(op->waiter)) op->waiter.resume();
    }
  });
  {
    std::lock_guard guard(op->lock);
    op->handle = handle;
    if (op->cancel_requested) handle->cancel();
  }
  // Completed already (a refused request): go on without suspending.
  return !op->met.exchange(true, std::memory_order_acq_rel);
}

transfer_result transfer_awaiter::await_resume() { return std::move(op_->result); }

namespace {

DWORD win32_error_of(int curl_code) {
  switch (curl_code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return ERROR_INTERNET_SEC_CERT_ERRORS;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_OUTOFMEMORY;
    default:
      return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

}  // namespace

void throw_if_failed(const transfer_result& result, const body_sink* sink, const std::string& url,
                     long min_status, long max_status) {
  using status = transfer_result::status;
  if (result.outcome == status::cancelled) throw quarn::details::operation_cancelled();
  if (result.outcome == status::failed) {
    // The sink's own code is more exact: a full sink gives ERROR_INSUFFICIENT_BUFFER, where
    // CURLE_WRITE_ERROR would fall to the default case above.
    if (sink && sink->win32_error != 0)
      throw http_exception(HRESULT_FROM_WIN32(sink->win32_error), sink->error);
    throw http_exception(HRESULT_FROM_WIN32(win32_error_of(result.curl_code)),
                         result.error + " (" + url + ")");
  }
  // Both bounds are inclusive: with 200 and 299, a 204 passes and a 404 throws.
  if (result.http_status < min_status || result.http_status > max_status)
    throw http_exception(E_INVALIDARG,
                         "HTTP status " + std::to_string(result.http_status) + " (" + url + ")");
}

}  // namespace vorn::net::detail
