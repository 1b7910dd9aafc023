// The setup UI's side of the worker connection: the dispatch that serves each request with the
// UI (progress, status, files in use) or the package (properties, feature selection), and the
// server that accepts the one worker it started and serves it until the connection closes.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "quarn/cancellation.hpp"
#include "setup/engine/pipe_transport.hpp"
#include "setup/engine/setup_ui.hpp"

namespace setup {

class package;

// What the worker may ask for, and who answers.
struct ui_answers {
  setup_ui* ui = nullptr;
  std::function<string_pair_list()> properties;
  std::function<feature_state_list()> feature_selection;
};
// The answers of an interactive instance: its UI and its package.
ui_answers answers_of(setup_ui& ui, package& pkg);

// Serves one request: the reply payload; an id outside the table throws E_NOTIMPL, a payload
// too short for its arguments E_INVALIDARG, a failing operation its own error.
std::vector<std::uint8_t> rpc_dispatch(const ui_answers& answers, std::uint32_t request_id,
                                       std::span<const std::uint8_t> payload);

// Listens on a fresh pipe name from construction on and serves the one client that is the
// expected worker: uid 0 and the process id given to expect_worker (a client that comes before
// it is known waits for it). Destroying it cancels a wait for the client and waits until the run
// has finished (after a connection, until the worker closes its end).
class ui_server {
 public:
  explicit ui_server(ui_answers answers, uid_t worker_uid = 0);
  ~ui_server();
  ui_server(const ui_server&) = delete;
  ui_server& operator=(const ui_server&) = delete;

  const std::u16string& pipe_name() const { return name_; }
  // The worker's process id, once it has been started; 0 refuses every client.
  void expect_worker(pid_t pid);
  // Whether a worker has connected (for telling a failed start from a failed worker).
  bool connected() const;
  // Blocks until the run has finished.
  void wait();

 private:
  void run();
  bool admit(const peer_rule& peer);

  ui_answers answers_;
  uid_t worker_uid_;
  std::u16string name_;
  std::unique_ptr<pipe_server> server_;
  quarn::details::cancellation_source cancellation_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool pid_known_ = false;
  pid_t worker_pid_ = 0;
  bool connected_ = false;
  bool finished_ = false;
  std::thread thread_;
};

// A new pipe name: a random GUID in braces (the all-zero GUID when none can be made).
std::u16string new_pipe_name();

}  // namespace setup
