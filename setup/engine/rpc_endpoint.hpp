// One end of the setup UI's connection to its worker: a writer that sends queued messages in
// order, a reader that completes waiting calls with their replies and answers requests, calls
// with sequence numbers, and the report of the connection's close.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"
#include "quarn/shared_state.hpp"
#include "setup/engine/pipe_transport.hpp"
#include "setup/engine/rpc_message.hpp"

namespace setup {

// How a connection ended: writing failed, reading failed, or the endpoint was stopped (E_ABORT).
enum rpc_close_kind : int { closed_writing = 0, closed_reading = 1, closed_stopped = 2 };

class rpc_endpoint {
 public:
  using bytes = std::vector<std::uint8_t>;
  // Serves one request on the reader's thread: the reply payload, or an exception whose HRESULT
  // (E_FAIL for one without) goes back in an error reply.
  using request_handler =
      std::function<bytes(std::uint32_t request_id, std::span<const std::uint8_t> payload)>;
  using closed_handler = std::function<void(HRESULT, int kind)>;

  // Without a handler, requests are refused with E_INVALIDARG (the worker's form).
  explicit rpc_endpoint(request_handler handler = {});
  ~rpc_endpoint();
  rpc_endpoint(const rpc_endpoint&) = delete;
  rpc_endpoint& operator=(const rpc_endpoint&) = delete;

  // Runs `handler` once when the connection closes, on a pool thread; a close reported
  // before it was installed runs it at once.
  void set_closed_handler(closed_handler handler);
  // Takes a connected pipe and starts the reader and the writer.
  void start(pipe_handle pipe);
  // Sends a request; the future yields the reply payload, or fails with the error reply's
  // HRESULT, or with operation_cancelled once the connection has broken or stopped.
  quarn::details::future<bytes> call(std::uint32_t request_id, bytes payload);
  // The same, waiting on this thread; throws the failure.
  bytes call_and_wait(std::uint32_t request_id, bytes payload);
  // Reports the close (E_ABORT, 2), ends both loops, fails pending calls and closes the pipe.
  // Does nothing when not started. Never called from a handler.
  void stop();

  // For tests: the sequence number the next call takes.
  void set_next_sequence(std::uint32_t n) { counter_ = n; }

 private:
  // One waiting call: completed once, with the reply or a failure; awaited either as a future
  // (`awaited`) or by a blocked thread.
  struct pending_call {
    std::shared_ptr<quarn::details::shared_state<bytes>> awaited;
    std::mutex mutex;
    std::condition_variable done;
    bool completed = false;
    bytes reply;
    std::exception_ptr failure;
    void complete(bytes value, std::exception_ptr error);
    bytes wait();
  };
  using pending_result = std::shared_ptr<pending_call>;

  // Registers a call and sends its request; null when the connection is down.
  pending_result send_call(std::uint32_t request_id, bytes payload, bool awaited);

  void reader_loop();
  void writer_loop();
  void answer_request(const rpc_message& message);
  void complete_call(const rpc_message& message);
  // Sends the message at once when nothing waits before it (on this thread), else queues it
  // for the writer; messages leave in order either way.
  void queue(rpc_message message);
  void send_now(const rpc_message& message);
  // A failed loop: reports, cancels, and fails every waiting call.
  void break_connection(HRESULT hr, int kind);
  void fail_pending();
  void report_closed(HRESULT hr, int kind);

  request_handler handler_;
  quarn::details::cancellation_source cancellation_;
  pipe_handle pipe_;

  std::mutex write_mutex_;  // held while a message is written, and while the writer takes one
  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<rpc_message> outgoing_;

  std::mutex pending_mutex_;
  std::map<std::uint32_t, pending_result> pending_;
  bool broken_ = false;  // under pending_mutex_: calls fail at once

  std::mutex start_stop_mutex_;
  bool connected_ = false;
  std::thread reader_, writer_;

  std::mutex closed_mutex_;
  closed_handler closed_;
  std::optional<std::pair<HRESULT, int>> closed_reason_;

  std::atomic<std::uint32_t> counter_{0};
};

// Waits for an endpoint's close: installs its closed handler (before the endpoint starts).
class close_signal {
 public:
  explicit close_signal(rpc_endpoint& endpoint);
  // Blocks until the close was reported.
  void wait();

 private:
  struct state {
    std::mutex mutex;
    std::condition_variable signal;
    bool closed = false;
  };
  std::shared_ptr<state> state_ = std::make_shared<state>();
};

}  // namespace setup
