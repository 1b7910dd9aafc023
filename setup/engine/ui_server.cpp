/*
 * Answers the worker's requests from the UI and the package, over a pipe that one background
 * thread serves. The thread lets in a client that passes admit, then gives each request to
 * rpc_dispatch, which decodes the arguments, calls the UI or an answer function and returns the
 * encoded reply. The thread starts in the constructor, so a client may arrive early; it is held
 * until expect_worker gives the process id or the server is destroyed. One mutex guards the
 * process id and the flags, and one condition variable announces the id, the cancelling and the
 * end of the run.
 */
#include "setup/engine/ui_server.hpp"

#include <cstring>

#include "platform/base/guid.hpp"
#include "platform/base/thread_start.hpp"
#include "quarn/error.hpp"
#include "setup/engine/package.hpp"
#include "setup/engine/rpc_endpoint.hpp"

namespace setup {

// Both arguments are kept by reference, so they must outlive the answers. The package is read when
// a request arrives, not here, so a reply shows its state at that moment.
ui_answers answers_of(setup_ui& ui, package& pkg) {
  ui_answers answers;
  answers.ui = &ui;
  answers.properties = [&pkg] {
    string_pair_list pairs;
    for (const auto& [name, value] : pkg.properties()) pairs.emplace_back(name, value);
    return pairs;
  };
  answers.feature_selection = [&pkg] {
    feature_state_list list;
    for (const auto& [id, state] : pkg.features().collect_selection()) {
      feature_state f;
      // Copies the id's raw bytes as they lie in memory; the key must have at least f.id.size() of
      // them.
      std::memcpy(f.id.data(), &id, f.id.size());
      f.state = state;
      list.push_back(f);
    }
    return list;
  };
  return answers;
}

std::vector<std::uint8_t> rpc_dispatch(const ui_answers& answers, std::uint32_t request_id,
                                       std::span<const std::uint8_t> payload) {
  const auto method = method_of_request(request_id);
  if (!method) quarn::details::throw_hresult(E_NOTIMPL);
  setup_ui& ui = *answers.ui;
  payload_reader in(payload);
  payload_writer out;
  switch (*method) {
    case method_set_progress_range:
      ui.set_progress_range(in.get_int());
      break;
    case method_set_progress:
      out.put_bool(ui.set_progress(in.get_int()));
      break;
    case method_allow_cancel:
      ui.allow_cancel(in.get_bool());
      break;
    case method_set_status:
      ui.set_action_status(in.get_string());
      break;
    case method_get_feature_selection:
      // An answer function that was not set gives an empty list; calling an empty std::function
      // would throw instead.
      out.put_features(answers.feature_selection ? answers.feature_selection() : feature_state_list{});
      break;
    case method_add_file_in_use:
      out.put_bool(ui.add_file_in_use(in.get_string()));
      break;
    case method_resolve_files_in_use:
      out.put_bool(ui.resolve_files_in_use());
      break;
    case method_restart_applications:
      ui.restart_applications();
      break;
    case method_owner_window:
      out.put_window(reinterpret_cast<std::uintptr_t>(ui.owner_window()));
      break;
    case method_get_properties:
      out.put_pairs(answers.properties ? answers.properties() : string_pair_list{});
      break;
    // The enumerator that counts the methods is no request, so it is refused like an unknown id.
    case rpc_method_count:
      quarn::details::throw_hresult(E_NOTIMPL);
  }
  return out.take();
}

std::u16string new_pipe_name() {
  GUID g{};
  if (UuidCreate(&g) != RPC_S_OK) g = GUID{};
  return format_guid_u16(g);
}

ui_server::ui_server(ui_answers answers, uid_t worker_uid)
    : answers_(std::move(answers)), worker_uid_(worker_uid), name_(new_pipe_name()) {
  // Made before the thread, which uses it at once.
  server_ = std::make_unique<pipe_server>(name_);
  thread_ = tess::start_thread([this] { run(); });
}

ui_server::~ui_server() {
  {
    std::lock_guard lock(mutex_);
    // Cancelled under the mutex: admit cannot then check its condition, miss the change and sleep
    // through the notification.
    cancellation_.cancel();
  }
  changed_.notify_all();
  thread_.join();
}

void ui_server::expect_worker(pid_t pid) {
  {
    std::lock_guard lock(mutex_);
    pid_known_ = true;
    worker_pid_ = pid;
  }
  changed_.notify_all();
}

bool ui_server::connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

void ui_server::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return finished_; });
}

bool ui_server::admit(const peer_rule& peer) {
  std::unique_lock lock(mutex_);
  // When cancelling ends the wait before an id is known, pid_known_ is still false and the client
  // is refused.
  changed_.wait(lock, [&] { return pid_known_ || cancellation_.is_cancelled(); });
  return pid_known_ && worker_pid_ != 0 && peer.uid == worker_uid_ && peer.pid == worker_pid_;
}

void ui_server::run() {
  try {
    pipe_handle pipe = server_->accept([this](const peer_rule& peer) { return admit(peer); }, cancellation_);
    server_.reset();  // one client per server: the name is gone once it has come
    {
      std::lock_guard lock(mutex_);
      connected_ = true;
    }
    rpc_endpoint endpoint([this](std::uint32_t id, std::span<const std::uint8_t> payload) {
      return rpc_dispatch(answers_, id, payload);
    });
    // Attached before the start, so that a connection that closes at once is still noticed.
    close_signal closed(endpoint);
    endpoint.start(std::move(pipe));
    // Not ended by cancellation: the worker's end closing ends it.
    closed.wait();
    endpoint.stop();
  } catch (...) {
    // Nobody reads the run's failure: the worker learns it from its connection.
  }
  // Does nothing after a connection; after a failed or cancelled accept it drops the pipe server.
  server_.reset();
  std::lock_guard lock(mutex_);
  // Reached on success and failure alike, so wait() returns in both cases.
  finished_ = true;
  changed_.notify_all();
}

}  // namespace setup
