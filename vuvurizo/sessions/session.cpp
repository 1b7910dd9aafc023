/*
 * Joins a serial port to the inbox of a terminal view and gives the pair one reference-counted
 * identity. Received bytes go from the port's thread into the inbox; when that is full the port
 * pauses, and the inbox's room callback starts it again. Stopping undoes these links in a fixed
 * order, because the callback holds a plain pointer to the port.
 */
#include "vuvurizo/sessions/session.hpp"

#include <algorithm>

#include "vuvurizo/terminal/terminal_view.hpp"

namespace vuvurizo {

session::session(std::u16string port_name, std::string device_path, HWND window)
    : port_name_(std::move(port_name)), device_path_(std::move(device_path)), window_(window) {
  aggregator_.outer = this;
  window_part_.outer = this;
}

session::~session() { stop_port(); }

HRESULT session::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Asking for IUnknown gives the same pointer whichever part is asked, so comparing those
  // pointers tells whether two interfaces belong to one session.
  if (riid == IUnknown::iid || riid == IVuvurizoSession::iid)
    *object = static_cast<IVuvurizoSession*>(this);
  else if (riid == IAggregator::iid)
    *object = static_cast<IAggregator*>(&aggregator_);
  else if (riid == ISessionWindow::iid)
    *object = static_cast<ISessionWindow*>(&window_part_);
  if (*object) {
    AddRef();
    return S_OK;
  }
  std::vector<vorn::com::details::com_ptr<IUnknown>> objects;
  {
    // The list is copied so that the added objects are queried without the lock: one that calls
    // Add or Remove meanwhile does not deadlock, and the copy keeps them all alive.
    std::lock_guard lock(aggregated_mutex_);
    objects = aggregated_;
  }
  for (const auto& added : objects)
    if (added->QueryInterface(riid, object) == S_OK) return S_OK;
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG session::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG session::Release() {
  ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

void session::Add(IUnknown* object) {
  if (!object) return;
  std::lock_guard lock(aggregated_mutex_);
  aggregated_.emplace_back(object);
}

void session::Remove(IUnknown* object) {
  vorn::com::details::com_ptr<IUnknown> removed;  // released after the lock
  std::lock_guard lock(aggregated_mutex_);
  auto it =
      std::find_if(aggregated_.begin(), aggregated_.end(), [&](const auto& p) { return p.get() == object; });
  if (it == aggregated_.end()) return;
  removed = std::move(*it);
  aggregated_.erase(it);
}

std::optional<open_error> session::open(const port_settings& settings) {
  terminal_view* view = terminal_view::from_window(window_);
  if (!view) return open_error{open_failure::other, "The session has no window."};
  // The callbacks share ownership of the inbox and do not touch the session, so the port's thread
  // can use them without regard to the view's or the session's lifetime.
  std::shared_ptr<terminal_inbox> inbox = view->inbox();
  std::u16string name = port_name_;
  port_events events{
      [inbox](std::span<const uint8_t> bytes) { return inbox->receive(bytes); },
      [inbox, name](port_end, const std::string& message) {
        inbox->show_closed(name + u" is closed: " + std::u16string(message.begin(), message.end()));
      },
  };
  auto opened = serial_port::open(device_path_, settings, std::move(events));
  if (auto* error = std::get_if<open_error>(&opened)) return *error;
  port_ = std::move(std::get<std::unique_ptr<serial_port>>(opened));
  inbox_ = inbox;
  inbox_->on_room([port = port_.get()] { port->resume_reading(); });
  settings_ = settings;
  return std::nullopt;
}

bool session::send(std::span<const uint8_t> bytes) {
  // Only a full queue answers false. Without a port, or after the connection ended, the bytes are
  // dropped and the answer is true.
  return !port_ || port_->write(bytes) != write_result::busy;
}

void session::stop_port() {
  // The callback with the plain port pointer is cleared before the port is destroyed; destroying
  // the port then joins its thread.
  if (inbox_) inbox_->on_room({});
  inbox_.reset();
  port_.reset();
}

void session::stop() {
  // A second stop does nothing, so the closing message already shown stays.
  if (!port_) return;
  stop_port();
  if (terminal_view* view = terminal_view::from_window(window_))
    view->inbox()->show_closed(port_name_ + u" is closed.");
}

void session::stop_removed() {
  stop_port();
  if (terminal_view* view = terminal_view::from_window(window_))
    view->inbox()->show_closed(port_name_ + u" is closed: " +
                               std::u16string(device_removed_message.begin(), device_removed_message.end()));
}

std::u16string session::title() const {
  std::string text = settings_text(settings_);
  return port_name_ + u" \u2013 " + std::u16string(text.begin(), text.end());
}

}  // namespace vuvurizo
