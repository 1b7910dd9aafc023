// The sessions object behind the sessions service: starts sessions on device-tree nodes (each
// in its own document window), edits their settings, closes them, and tells its clients of
// every session that starts and stops. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "valdrin/outside/interfaces.hpp"
#include "vintrop/sites/general/child_frame_site.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vuvurizo/sessions/port_settings_store.hpp"
#include "vuvurizo/sessions/session.hpp"
#include "vuvurizo/sessions/view_commands.hpp"

namespace vuvurizo {

// What the sessions need of the program around them.
struct session_environment {
  HWND main_window = nullptr;                           // parent of the document windows
  vorn::com::details::com_ptr<IChildFrameSite> frames;  // null: documents are top-level windows
  std::shared_ptr<port_settings_store> store;
  // Shows a message to the user (a message box in the program).
  std::function<void(std::u16string_view)> show_error;
  // Asks the user for new settings of a session; nothing when cancelled.
  std::function<std::optional<port_settings>(HWND owner, const std::u16string& port_name,
                                             const port_settings& current, const std::u16string& problem)>
      edit_settings;
  HINSTANCE instance = nullptr;
  // The Edit commands of the session's views; none without a shell.
  std::shared_ptr<view_commands> commands;
};

// The tab icon of a session's document: the shell's serial devices icon.
inline constexpr std::uint32_t session_document_icon = 0xD6755E46u;

// Where a node's port is: the name a user sees and the device to open.
struct port_location {
  std::u16string port_name;
  std::string device_path;
};
// "COM<PortNumber>" when the node has a port number, else the node's own name; the device from
// the node's DevicePath, or else /dev/<node name> when the name is a plain device name of a
// character device there. Nothing when the node names no device.
std::optional<port_location> locate_port(::tree::device_tree_node& node, std::u16string_view node_name);

class sessions_object : public vorn::com::details::object<sessions_object, IVuvurizoSessions> {
 public:
  explicit sessions_object(session_environment environment) : environment_(std::move(environment)) {}
  ~sessions_object();

  void add_client(IVuvurizoClient* client) override;
  void remove_client(IVuvurizoClient* client) override;
  void close_session(IVuvurizoSession* session) override;
  void end_removed_session(IVuvurizoSession* session) override;

  // A session on the node's port, or the running one's document brought to the front. The
  // document of an ended session on the same port is taken up again, with its text. Null when
  // the port could not be opened (the user was told why).
  vorn::com::details::com_ptr<session> start(const std::shared_ptr<::tree::device_tree_node>& node,
                                             std::u16string_view node_name);
  // As start, but the user first chooses the settings in the session dialog (the port's saved
  // ones offered); they are saved for the port. A running session is brought to the front
  // without asking. Null also when the user cancels.
  vorn::com::details::com_ptr<session> start_with_dialog(
      const std::shared_ptr<::tree::device_tree_node>& node, std::u16string_view node_name);
  // Opens the settings of a session of ours and applies what the user chose; false for an
  // object that is not one of our sessions.
  bool edit(IUnknown* target);
  // Applies settings to a running session, saves them for its port and retitles its document;
  // the driver's refusal otherwise.
  std::optional<std::string> apply_settings(session& target, const port_settings& settings);

  std::vector<vorn::com::details::com_ptr<session>> sessions() const { return sessions_; }
  // Closes every session (at shutdown).
  void close_all();

 private:
  session* find(IUnknown* object) const;
  // start, with `chosen` in place of the port's saved settings when given.
  vorn::com::details::com_ptr<session> start_with(const std::shared_ptr<::tree::device_tree_node>& node,
                                                  std::u16string_view node_name,
                                                  const std::optional<port_settings>& chosen);
  // An ended session on the port whose document is still open.
  session* ended_on(const std::u16string& port_name) const;
  void stopped(session& target);
  void window_destroyed(session* target);
  std::vector<vorn::com::details::com_ptr<IVuvurizoClient>> clients() const { return clients_; }

  session_environment environment_;
  std::vector<vorn::com::details::com_ptr<IVuvurizoClient>> clients_;
  std::vector<vorn::com::details::com_ptr<session>> sessions_;  // every session with a document
  std::vector<session*> running_;                               // told to clients as started
};

}  // namespace vuvurizo
