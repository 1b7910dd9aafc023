// Awaiting one transfer inside a quarn coroutine: the transfer starts when the coroutine
// suspends, the coroutine's cancellation token cancels it at any point, and the coroutine
// resumes on a thread-pool thread (never on the transport thread) when it has ended.
#pragma once

#include <coroutine>
#include <memory>

#include "quarn/cancellation.hpp"
#include "vorn/core/net/detail/curl_transport.hpp"

namespace vorn::net::detail {

class transfer_awaiter {
 public:
  // Throws operation_cancelled when the token is already cancelled. `token` may be null for
  // a transfer that cannot be cancelled.
  transfer_awaiter(quarn::details::cancellation_token* token, transfer_request request);
  transfer_awaiter(transfer_awaiter&&) noexcept = default;
  ~transfer_awaiter();

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> waiter);
  transfer_result await_resume();

 private:
  struct operation;
  struct canceller {
    std::shared_ptr<operation> op;
    void operator()() const noexcept;
  };
  std::shared_ptr<operation> op_;
  transfer_request request_;
  std::unique_ptr<quarn::details::cancellation_subscription<canceller>> subscription_;
};

// Turns a finished transfer into the client's errors: operation_cancelled, a transport or
// sink failure as http_exception, and a status outside [min_status, max_status] as
// http_exception with E_INVALIDARG.
void throw_if_failed(const transfer_result& result, const body_sink* sink, const std::string& url,
                     long min_status = 200, long max_status = 200);

}  // namespace vorn::net::detail
