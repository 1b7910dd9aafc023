// Stand-ins for a terminal session (IVuvurizoSession with an IAggregator whose objects extend
// its QueryInterface, and a document window), a sessions object that records what the pane
// asks of it, and a host window site that records activations.
#pragma once

#include <string>
#include <vector>

#include "valdrin/outside/interfaces.hpp"
#include "vintrop/shell/aggregator.hpp"
#include "vorn/core/base/com/value.hpp"

namespace valdrin_test {

// Reference counted by hand: objects added to its aggregator answer the interfaces the session
// does not, with their own references.
class stand_in_session final : public vuvurizo::IVuvurizoSession,
                               public IAggregator,
                               public vuvurizo::ISessionWindow {
 public:
  explicit stand_in_session(std::u16string port, HWND window = nullptr)
      : port_(std::move(port)), window_(window) {}
  stand_in_session(const stand_in_session&) = delete;
  stand_in_session& operator=(const stand_in_session&) = delete;

  HRESULT QueryInterface(REFIID riid, void** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IUnknown::iid || riid == vuvurizo::IVuvurizoSession::iid)
      *out = static_cast<vuvurizo::IVuvurizoSession*>(this);
    else if (riid == IAggregator::iid)
      *out = static_cast<IAggregator*>(this);
    else if (riid == vuvurizo::ISessionWindow::iid)
      *out = static_cast<vuvurizo::ISessionWindow*>(this);
    if (*out) {
      AddRef();
      return S_OK;
    }
    for (IUnknown* o : added_)
      if (o->QueryInterface(riid, out) == S_OK) return S_OK;
    return E_NOINTERFACE;
  }
  ULONG AddRef() noexcept override { return ULONG(++refs); }
  ULONG Release() noexcept override {
    const long left = --refs;
    if (left == 0) delete this;
    return ULONG(left);
  }

  void stop_request() override { ++stop_requests; }
  std::u16string port_name() override { return port_; }
  void Add(IUnknown* object) override {
    object->AddRef();
    added_.push_back(object);
  }
  void Remove(IUnknown*) override {}
  HWND document_window() override { return window_; }
  // Lets the attached objects go, as a session does when it ends.
  void drop_attached() {
    for (IUnknown* o : added_) o->Release();
    added_.clear();
  }

  long refs = 1;  // the creator's
  int stop_requests = 0;

 private:
  ~stand_in_session() { drop_attached(); }
  std::u16string port_;
  HWND window_;
  std::vector<IUnknown*> added_;
};

class stand_in_sessions : public vorn::com::details::object<stand_in_sessions, vuvurizo::IVuvurizoSessions> {
 public:
  void add_client(vuvurizo::IVuvurizoClient* client) override { clients.push_back(client); }
  void remove_client(vuvurizo::IVuvurizoClient* client) override { std::erase(clients, client); }
  void close_session(vuvurizo::IVuvurizoSession* session) override { closed.push_back(session); }
  void end_removed_session(vuvurizo::IVuvurizoSession* session) override { removed.push_back(session); }

  std::vector<vuvurizo::IVuvurizoClient*> clients;
  std::vector<vuvurizo::IVuvurizoSession*> closed;
  std::vector<vuvurizo::IVuvurizoSession*> removed;
};

}  // namespace valdrin_test
