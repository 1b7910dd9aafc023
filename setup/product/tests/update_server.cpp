/*
 * Answers a manifest, an installer and its signature from memory over HTTPS. The request handlers
 * and the public methods meet in one shared state, whose mutex guards the texts and the request
 * count. A new offer replaces all three answers under one lock, and handlers read them at each
 * request, so the server keeps running.
 */
#include "update_server.hpp"

#include <httplib.h>

#include <mutex>

#include "vorn/core/net/tests/test_server.hpp"

namespace product_tests {

struct update_server::state {
  vorn::net::testing::https_server server;
  mutable std::mutex mutex;
  std::string manifest, installer, signature;
  int installer_requests = 0;
};

// The handlers keep a plain pointer to the heap-allocated state, and the routes are in place
// before the server starts.
update_server::update_server() : state_(std::make_unique<state>()) {
  auto& http = state_->server.server();
  state* s = state_.get();
  http.Get("/manifest.json", [s](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(s->mutex);
    if (s->manifest.empty())
      res.status = 404;
    else
      res.set_content(s->manifest, "application/json");
  });
  http.Get("/setup", [s](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(s->mutex);
    ++s->installer_requests;
    res.set_content(s->installer, "application/octet-stream");
  });
  http.Get("/setup.sig", [s](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(s->mutex);
    res.set_content(s->signature, "application/octet-stream");
  });
  state_->server.start();
}

// Defined here because unique_ptr needs the complete `state` to delete it.
update_server::~update_server() = default;

void update_server::offer(std::uint32_t packed, std::string installer, std::string signature) {
  std::lock_guard lock(state_->mutex);
  state_->manifest =
      "{\"Version\":" + std::to_string(packed) + ",\"Url\":\"" + state_->server.base() + "setup\"}";
  state_->installer = std::move(installer);
  state_->signature = std::move(signature);
}

void update_server::withdraw() {
  std::lock_guard lock(state_->mutex);
  // An empty manifest makes its handler answer 404; the installer and signature are still served.
  state_->manifest.clear();
}

int update_server::installer_requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->installer_requests;
}

std::string update_server::manifest_address() const { return state_->server.base() + "manifest.json"; }

std::filesystem::path update_server::ca_file() const { return state_->server.ca_file(); }

}  // namespace product_tests
