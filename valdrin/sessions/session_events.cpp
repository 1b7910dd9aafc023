// The extension as a client of the terminal sessions: numbering, usage events and the
// session-running mark on the port's node.
#include "valdrin/extension.hpp"
#include "valdrin/module.hpp"
#include "valdrin/pane/device_pane.hpp"
#include "valdrin/sessions/session_bookkeeping.hpp"
#include "valdrin/sessions/ui_thread.hpp"

namespace valdrin {
namespace {

// Null without a host or when no service answers, so callers check the tree before using it.
com_ptr<tree::IDeviceTree> device_tree() {
  com_ptr<tree::IDeviceTree> tree;
  if (auto* services = host_services()) services->query_service(tree::device_tree_service, nullptr, &tree);
  return tree;
}

}  // namespace

void sessions::send_telemetry_hit(std::string_view category, std::int64_t l1, std::int64_t l2) {
  // Read before the processor is looked up, so the lookup does not shift the event's time.
  const std::int64_t now = telemetry_now();
  if (auto* services = host_services()) {
    com_ptr<ITelemetryProcessor> processor;
    services->query_service(telemetry_processor_service, nullptr, &processor);
    if (processor) processor->AddHit(category, "", l1, l2, now);
  }
}

void extension_t::OnClientAdded() {}

void extension_t::OnSessionStarted(vuvurizo::IVuvurizoSession* session) {
  if (!session) return;
  try {
    // Runs on the calling thread before the work is posted, so an attached state object is already
    // there when the marking asks for it. If this throws, the session gets no mark.
    bookkeeping_->session_started(*session);
  } catch (...) {
    return;
  }
  // The work may run after this call has returned, so it captures references to both objects.
  com_ptr<extension_t> self(this);
  com_ptr<vuvurizo::IVuvurizoSession> keep(session);
  run_on_ui_thread([self, keep] {
    auto tree = device_tree();
    if (!tree || !is_live_extension(self.get())) return;
    if (sessions::mark_session_node(*tree, *keep)) self->pane().update_command_states();
  });
}

void extension_t::OnSessionStopped(vuvurizo::IVuvurizoSession* session) {
  if (!session) return;
  try {
    // The stopped flag is set before the unmarking is posted, so start work that runs late sees it
    // and adds no mark. A throw must not skip the unmarking, since the mark holds a reference to
    // the session.
    bookkeeping_->session_stopped(*session);
  } catch (...) {
  }
  com_ptr<extension_t> self(this);
  com_ptr<vuvurizo::IVuvurizoSession> keep(session);
  run_on_ui_thread([self, keep] {
    auto tree = device_tree();
    if (!tree) return;
    // The mark goes even when the extension is no longer live; only the pane refresh depends on
    // that.
    if (sessions::unmark_session_node(*tree, *keep) && is_live_extension(self.get()))
      self->pane().update_command_states();
  });
}

}  // namespace valdrin
