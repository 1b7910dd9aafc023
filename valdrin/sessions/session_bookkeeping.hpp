// Session and script bookkeeping: the numbered objects valdrin attaches to the terminal
// sessions and scripts of the outside components, the usage events of their start and end,
// the session-running mark on the device-tree node of a session's port, and how a port name
// leads to that node.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "valdrin/outside/interfaces.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/object.hpp"

namespace valdrin::sessions {

using vorn::com::details::com_ptr;

// Receives one usage event: category, l1, l2 (the receiver adds the time).
using hit_sink = std::function<void(std::string_view category, std::int64_t l1, std::int64_t l2)>;

// Hands a usage event, stamped with the current time, to the host's telemetry processor.
void send_telemetry_hit(std::string_view category, std::int64_t l1, std::int64_t l2);

// What valdrin knows of a session it numbered: whether its end was already reported. Answered
// by the attached object through the session's IAggregator.
struct ISessionState : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{5E0B3C92-7A41-4D8E-B1F6-2C9D0E7A4B13}");
  virtual void mark_stopped() noexcept = 0;
  virtual bool stopped() noexcept = 0;

 protected:
  ~ISessionState() = default;
};

// The number attached to a session.
class session_data : public vorn::com::details::object<session_data, vuvurizo::ISessionData, ISessionState> {
 public:
  explicit session_data(std::int32_t number) noexcept : number_(number) {}
  std::int32_t number() override { return number_; }
  void mark_stopped() noexcept override { stopped_.store(true); }
  bool stopped() noexcept override { return stopped_.load(); }

 private:
  std::int32_t number_;
  std::atomic<bool> stopped_{false};
};

// The number attached to a script; reports the script's end when the script lets it go.
class script_data : public vorn::com::details::object<script_data, vuvurizo::ISessionData> {
 public:
  script_data(std::int32_t number, hit_sink sink) : number_(number), sink_(std::move(sink)) {}
  ~script_data() override;
  std::int32_t number() override { return number_; }

 private:
  std::int32_t number_;
  hit_sink sink_;
};

// The mark on a port's node while a session runs there: holds a reference to the session.
class SessionRunning : public properties::prop<SessionRunning, properties::ids::session_running, 0> {
 public:
  explicit SessionRunning(com_ptr<vuvurizo::IVuvurizoSession> s) : session(std::move(s)) {}
  com_ptr<vuvurizo::IVuvurizoSession> session;
};

// The marker of a node whose row shows the running-session animation.
class AnimationFrame : public properties::prop<AnimationFrame, properties::ids::animation_frame, 0> {};

// How a port name reads as a COM port number: a name that begins with "COM" or "com" is
// followed by a decimal number read as std::stoi does (leading blanks and a sign allowed,
// stops at the first non-digit).
struct port_name_number {
  enum class kind { none, number, invalid_argument, out_of_range };
  kind what = kind::none;
  std::int32_t value = 0;
};
port_name_number parse_port_name(std::u16string_view name);

// The node of the port named `name`: the node of that name, else the first node below
// "My Computer" U+FFFF "Serial" whose PortNumber is the name's number. Null when there is
// none; a COM name without a usable number throws std::invalid_argument or std::out_of_range.
std::shared_ptr<tree::device_tree_node> find_port_node(tree::IDeviceTree& tree, std::u16string_view name);

// The session of the node's session-running mark; properties::no_property_error without one.
com_ptr<vuvurizo::IVuvurizoSession> session_of_node(tree::device_tree_node& node);

// The numbering of sessions and scripts (callers on any thread).
class bookkeeping {
 public:
  explicit bookkeeping(hit_sink sink) : sink_(std::move(sink)) {}

  // Draws the session's number, attaches it and reports "sesstart"; the attached object (null
  // when the session has no IAggregator).
  com_ptr<session_data> session_started(vuvurizo::IVuvurizoSession& session);
  // Reports "sesstop" for a session numbered here and marks it stopped.
  void session_stopped(vuvurizo::IVuvurizoSession& session);
  // Draws the script's number, attaches it to the aggregator and reports "scriptstart".
  void script_started(std::uint8_t flag, IUnknown* aggregator);

 private:
  hit_sink sink_;
  std::atomic<std::int32_t> next_session_number_{0};
  std::atomic<std::int32_t> next_script_number_{0};
};

// UI thread: puts the session-running mark on the node of the session's port, unless the
// session already stopped; true when marked.
bool mark_session_node(tree::IDeviceTree& tree, vuvurizo::IVuvurizoSession& session);
// UI thread: removes the mark from the node of the session's port; true when there was a node.
bool unmark_session_node(tree::IDeviceTree& tree, vuvurizo::IVuvurizoSession& session);

}  // namespace valdrin::sessions
