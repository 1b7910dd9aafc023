/*
 * Carries calls and their answers over one pipe, with one thread reading and one writing. A call
 * is entered in pending_ under its sequence number and then sent, straight from the caller's
 * thread if the line is free, else through outgoing_; the reader finds it again by the number in
 * the reply. A failed read or write and a stop both report the close, cancel, and fail what is
 * still pending. After a stop, start may be given a new pipe.
 */
#include "setup/engine/rpc_endpoint.hpp"

#include <exception>

#include "platform/base/thread_start.hpp"
#include "quarn/error.hpp"
#include "quarn/thread_pool.hpp"

namespace setup {
namespace {

// Valid only inside a catch block: the bare throw rethrows the exception in flight, and with none
// it would end the process.
HRESULT hresult_of_current_exception() {
  try {
    throw;
  } catch (const quarn::details::hresult_error& e) {
    return e.hresult();
  } catch (...) {
    return E_FAIL;
  }
}

std::vector<std::uint8_t> hresult_payload(HRESULT hr) {
  return payload_writer().put_u32(std::uint32_t(hr)).take();
}

// Takes the pointer by value so that the coroutine's frame keeps the state alive after
// complete_call has erased the map's entry.
quarn::details::future<std::vector<std::uint8_t>> await_result(
    std::shared_ptr<quarn::details::shared_state<std::vector<std::uint8_t>>> result) {
  co_return co_await *result;
}

quarn::details::future<std::vector<std::uint8_t>> failed_call() {
  // The throw lands in the future rather than in the caller, because the co_return below, though
  // never reached, makes this function a coroutine.
  throw quarn::details::operation_cancelled();
  co_return {};
}

// Runs a close handler on a pool thread.
quarn::details::fire_and_forget run_closed_handler(rpc_endpoint::closed_handler handler, HRESULT hr,
                                                   int kind) {
  try {
    co_await quarn::details::resume_on_thread_pool{};
  } catch (...) {
  }
  handler(hr, kind);
}

}  // namespace

rpc_endpoint::rpc_endpoint(request_handler handler) : handler_(std::move(handler)) {}

rpc_endpoint::~rpc_endpoint() { stop(); }

void rpc_endpoint::set_closed_handler(closed_handler handler) {
  std::optional<std::pair<HRESULT, int>> reason;
  {
    // Reason and handler are exchanged under one mutex, so a close reported at this moment either
    // finds the handler or leaves its reason here. The handler itself runs after the lock is
    // dropped.
    std::lock_guard lock(closed_mutex_);
    reason = std::exchange(closed_reason_, std::nullopt);
    if (!reason) closed_ = std::move(handler);
  }
  if (reason) run_closed_handler(std::move(handler), reason->first, reason->second);
}

void rpc_endpoint::report_closed(HRESULT hr, int kind) {
  closed_handler handler;
  {
    std::lock_guard lock(closed_mutex_);
    // Taking the handler out limits it to one run: when the reader fails and stop follows, the
    // second report finds none and is only remembered.
    handler = std::exchange(closed_, nullptr);
    if (!handler) closed_reason_ = {hr, kind};
  }
  if (handler) run_closed_handler(std::move(handler), hr, kind);
}

void rpc_endpoint::start(pipe_handle pipe) {
  std::lock_guard lock(start_stop_mutex_);
  pipe_ = std::move(pipe);
  // Linked before the loops start, so that cancelling the endpoint also ends a read or write
  // blocked in the pipe.
  cancellation_.body()->add_child(pipe_.cancellation().body());
  {
    std::lock_guard pending(pending_mutex_);
    broken_ = false;
  }
  reader_ = tess::start_thread([this] { reader_loop(); });
  writer_ = tess::start_thread([this] { writer_loop(); });
  connected_ = true;
}

void rpc_endpoint::stop() {
  std::lock_guard lock(start_stop_mutex_);
  if (!connected_) return;
  // Reported before the cancel, since the cancel makes the reader fail and its closed_reading
  // report could otherwise reach the handler first.
  report_closed(E_ABORT, closed_stopped);
  cancellation_.cancel();
  queue_ready_.notify_all();
  reader_.join();
  writer_.join();
  fail_pending();
  {
    // A message being sent from a caller's thread ends (cancelled) before the pipe goes.
    std::lock_guard writing(write_mutex_);
    pipe_.close();
  }
  {
    std::lock_guard queue_lock(queue_mutex_);
    // Unsent messages belong to the old pipe; left here, they would go out on the next one.
    outgoing_.clear();
  }
  {
    std::lock_guard pending(pending_mutex_);
    cancellation_ = quarn::details::cancellation_source();
  }
  connected_ = false;
}

void rpc_endpoint::fail_pending() {
  std::map<std::uint32_t, pending_result> failed;
  {
    std::lock_guard lock(pending_mutex_);
    // Set under the same lock as the swap: a call is either in the swapped map and fails below, or
    // sees broken_ and is refused, so none is left waiting.
    broken_ = true;
    failed.swap(pending_);
  }
  // Completed without the lock, because a caller that resumes may call again, and send_call takes
  // pending_mutex_.
  for (auto& [sequence, result] : failed)
    result->complete({}, std::make_exception_ptr(quarn::details::operation_cancelled()));
}

void rpc_endpoint::break_connection(HRESULT hr, int kind) {
  report_closed(hr, kind);
  cancellation_.cancel();
  queue_ready_.notify_all();
  // Calls waiting for an answer end now rather than at stop, which their waiting prevents.
  fail_pending();
}

void rpc_endpoint::pending_call::complete(bytes value, std::exception_ptr error) {
  if (awaited) {
    if (error)
      awaited->fail(error);
    else
      awaited->set_value(std::move(value));
    return;
  }
  std::lock_guard lock(mutex);
  reply = std::move(value);
  failure = error;
  completed = true;
  done.notify_all();
}

rpc_endpoint::bytes rpc_endpoint::pending_call::wait() {
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return completed; });
  if (failure) std::rethrow_exception(failure);
  return std::move(reply);
}

rpc_endpoint::pending_result rpc_endpoint::send_call(std::uint32_t request_id, bytes payload, bool awaited) {
  auto result = std::make_shared<pending_call>();
  if (awaited) result->awaited = std::make_shared<quarn::details::shared_state<bytes>>();
  std::uint32_t sequence = 0;
  {
    std::lock_guard lock(pending_mutex_);
    if (broken_ || cancellation_.is_cancelled()) return nullptr;
    // Keeps the number within 30 bits: after 0x3FFFFFFF the counter's 0x40000000 masks to 0,
    // leaving the top two bits to the kind.
    sequence = counter_.fetch_add(1) & rpc_sequence_mask;
    // Entered before sending, as the reply can reach the reader before queue returns.
    pending_[sequence] = result;
  }
  queue({make_word0(rpc_kind::request, sequence), request_id, std::move(payload)});
  return result;
}

quarn::details::future<rpc_endpoint::bytes> rpc_endpoint::call(std::uint32_t request_id, bytes payload) {
  auto result = send_call(request_id, std::move(payload), true);
  if (!result) return failed_call();
  return await_result(result->awaited);
}

// Must not run on the reader's thread, such as from a request handler: the reply that ends the
// wait is read there.
rpc_endpoint::bytes rpc_endpoint::call_and_wait(std::uint32_t request_id, bytes payload) {
  auto result = send_call(request_id, std::move(payload), false);
  if (!result) throw quarn::details::operation_cancelled();
  return result->wait();
}

void rpc_endpoint::send_now(const rpc_message& message) {
  try {
    write_message(pipe_, message);
  } catch (...) {
    break_connection(hresult_of_current_exception(), closed_writing);
  }
}

void rpc_endpoint::queue(rpc_message message) {
  // Sending at once needs both the writing lock and an empty queue. If the writer has just taken
  // the last message, outgoing_ is empty but the lock is held, so this message is queued behind
  // it. As in writer_loop, write_mutex_ is taken before queue_mutex_; the reverse order could
  // deadlock.
  std::unique_lock writing(write_mutex_, std::try_to_lock);
  {
    std::lock_guard lock(queue_mutex_);
    if (cancellation_.is_cancelled()) return;  // dropped: the connection is down
    if (!writing.owns_lock() || !outgoing_.empty()) {
      outgoing_.push_back(std::move(message));
      queue_ready_.notify_one();
      return;
    }
  }
  send_now(message);
}

void rpc_endpoint::writer_loop() {
  for (;;) {
    {
      std::unique_lock lock(queue_mutex_);
      queue_ready_.wait(lock, [&] { return !outgoing_.empty() || cancellation_.is_cancelled(); });
      if (cancellation_.is_cancelled()) return;
    }
    // Taken with the writing lock held, so that a message sent at once cannot overtake it.
    std::lock_guard writing(write_mutex_);
    rpc_message message;
    {
      std::lock_guard lock(queue_mutex_);
      // The connection may have gone down while this thread waited for the writing lock.
      if (cancellation_.is_cancelled()) return;
      if (outgoing_.empty()) continue;
      message = std::move(outgoing_.front());
      outgoing_.pop_front();
    }
    send_now(message);
  }
}

void rpc_endpoint::reader_loop() {
  for (;;) {
    try {
      const rpc_message message = read_message(pipe_);
      switch (kind_of(message.word0)) {
        case rpc_kind::request:
          answer_request(message);
          break;
        case rpc_kind::one_way:
          break;
        case rpc_kind::reply:
        case rpc_kind::error_reply:
          complete_call(message);
          break;
      }
    } catch (...) {
      // Every failure closes, an allocation failure as much as a broken pipe.
      break_connection(hresult_of_current_exception(), closed_reading);
      return;
    }
  }
}

void rpc_endpoint::answer_request(const rpc_message& message) {
  const std::uint32_t sequence = message.word0 & rpc_sequence_mask;
  if (!handler_) {
    if (!cancellation_.is_cancelled())
      queue({make_word0(rpc_kind::error_reply, sequence), message.request_id, hresult_payload(E_INVALIDARG)});
    return;
  }
  // A throwing handler costs only its own request: the failure goes back under the same sequence
  // number and the reader carries on.
  try {
    bytes reply = handler_(message.request_id, message.payload);
    queue({make_word0(rpc_kind::reply, sequence), message.request_id, std::move(reply)});
  } catch (...) {
    const HRESULT hr = hresult_of_current_exception();
    if (!cancellation_.is_cancelled())
      queue({make_word0(rpc_kind::error_reply, sequence), message.request_id, hresult_payload(hr)});
  }
}

void rpc_endpoint::complete_call(const rpc_message& message) {
  pending_result result;
  {
    std::lock_guard lock(pending_mutex_);
    const auto found = pending_.find(message.word0 & rpc_sequence_mask);
    if (found == pending_.end()) return;  // nobody waits for it
    result = std::move(found->second);
    // Erased before completing, so a second reply with the same number finds nothing and the call
    // completes once.
    pending_.erase(found);
  }
  if (kind_of(message.word0) == rpc_kind::reply)
    result->complete(message.payload, nullptr);
  else
    result->complete({}, quarn::details::make_hresult_exception(error_reply_hresult(message.payload)));
}

close_signal::close_signal(rpc_endpoint& endpoint) {
  // The handler captures the shared state and not this, so it may still run after the close_signal
  // is gone.
  endpoint.set_closed_handler([state = state_](HRESULT, int) {
    std::lock_guard lock(state->mutex);
    state->closed = true;
    state->signal.notify_all();
  });
}

void close_signal::wait() {
  std::unique_lock lock(state_->mutex);
  state_->signal.wait(lock, [&] { return state_->closed; });
}

}  // namespace setup
