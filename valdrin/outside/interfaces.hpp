// The objects that other extension modules serve to valdrin: the device tree and its nodes, the
// terminal sessions object and its sessions, the requests published on the service registry,
// and the property model that nodes carry. valdrin is a client of all of them; a module that
// serves them (the device tree, the terminal sessions, a script engine) implements them.
//
// Everything here crosses module boundaries: only virtual calls, standard-library types and
// COM-shaped interfaces, never a non-inline function of either module.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/guid.hpp"
#include "platform/base/types.hpp"
#include "platform/base/unknown.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/istream.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/core/base/services/services.hpp"

// ---------------------------------------------------------------------------------------------
// Properties of device-tree nodes, each identified by a 64-bit id.
namespace properties {

using property_id = std::uint64_t;

// The base of every property. Owned through std::shared_ptr; a node keeps what it is given.
class base {
 public:
  virtual ~base() = default;
  // Persistent properties write and read their value; the others answer E_NOTIMPL.
  virtual HRESULT save(IStream* stream) = 0;
  virtual HRESULT load(IStream* stream) = 0;
  // The class's id twice.
  virtual std::pair<property_id, property_id> id() const = 0;
  // 1 when the property is saved with its node.
  virtual int persistent() const = 0;
};

// A property class with a fixed id and persistence flag:
//   class PortNumber : public properties::prop<PortNumber, 0x01D6..., 0> { ... };
template <class Derived, property_id Id, int Persistent, class Base = base>
class prop : public Base {
 public:
  static constexpr property_id static_id = Id;
  static constexpr int static_persistent = Persistent;

  std::pair<property_id, property_id> id() const override { return {Id, Id}; }
  int persistent() const override { return Persistent; }
  HRESULT save(IStream*) override { return E_NOTIMPL; }
  HRESULT load(IStream*) override { return E_NOTIMPL; }
};

// Thrown by a caller that requires a property the node does not carry.
class no_property_error : public std::runtime_error {
 public:
  no_property_error() : std::runtime_error("property not found") {}
};

// The ids of the properties valdrin and the device tree exchange.
namespace ids {
inline constexpr property_id data_source = 0x01CD9313A28615B9ull;
inline constexpr property_id raster_icon = 0x01CD9313AA31E4FBull;
inline constexpr property_id vector_icon = 0x01CD9313B1775911ull;
inline constexpr property_id friendly_name = 0x01CD9313B99C8E81ull;
inline constexpr property_id capture_filter = 0x01CD9313C3351A9Cull;
inline constexpr property_id category_filter = 0x01CD94D72C571F79ull;
inline constexpr property_id virtual_device = 0x01CD9CBCC16A5EEFull;
inline constexpr property_id dev_inst = 0x01CD9F2187AB6DD9ull;
inline constexpr property_id device_color = 0x01DA1634AB2C8FB8ull;
inline constexpr property_id hardware_ids = 0x01DAE4F65CFBD13Full;
inline constexpr property_id port_number = 0x01D68869AE414ACFull;
inline constexpr property_id session_running = 0x01D68C5D3C886CF5ull;
inline constexpr property_id animation_frame = 0x01D690CA94FE9B80ull;
}  // namespace ids

// The COM port number of a serial device node (COM<value>), set by valdrin when the node
// becomes a row of its Devices pane. Read it with `as<PortNumber>`.
class PortNumber : public prop<PortNumber, ids::port_number, 0> {
 public:
  explicit PortNumber(std::int32_t number = 0) : value(number) {}
  std::int32_t value;
};

// The device node that a session on a serial device node opens ("/dev/ttyUSB0"), set by
// valdrin's enumeration on every port node; not saved.
class DevicePath : public prop<DevicePath, 0x01D68869AE414AD1ull, 0> {
 public:
  explicit DevicePath(std::string device = {}) : path(std::move(device)) {}
  std::string path;
};

// The property `p` as class P when its id is P's, else null. Classes are matched by id, not
// by RTTI, because each module has its own copy of the class.
template <class P>
P* as(const std::shared_ptr<base>& p) noexcept {
  if (!p || p->id().first != P::static_id) return nullptr;
  return static_cast<P*>(p.get());
}

}  // namespace properties

// ---------------------------------------------------------------------------------------------
// The device tree (service device_tree_service).
namespace tree {

// Separates the components of a node path ("My Computer" U+FFFF "Serial").
inline constexpr char16_t path_separator = u'\xFFFF';

// One node of the device tree: named, shared ownership, carries properties by id.
class device_tree_node {
 public:
  virtual ~device_tree_node() = default;
  // The property with `id`; empty when the node has none.
  virtual std::shared_ptr<properties::base> get_property(properties::property_id id) = 0;
  // The same answer, for presence tests.
  virtual std::shared_ptr<properties::base> find_property(properties::property_id id) = 0;
  // Sets or replaces the property; listeners hear kind 1 with flags 0x1.
  virtual void set_property(properties::property_id id, std::shared_ptr<properties::base> value) = 0;
  // Removes the property when present; listeners hear kind 1 with flags 0x5.
  virtual void remove_property(properties::property_id id) = 0;
  // True when a listener should ignore a change of `kind` with `flags` on this node.
  virtual bool ignore(std::uint32_t kind, std::uint32_t flags) = 0;
};

// Kinds of change reported to IDeviceTreeListener::OnTreeChanged.
inline constexpr std::uint32_t change_property = 1;
inline constexpr std::uint32_t change_node_removed = 2;
// Flags of a property change.
inline constexpr std::uint32_t flag_property = 0x1;
inline constexpr std::uint32_t flag_internal = 0x2;
inline constexpr std::uint32_t flag_removed = 0x4;

struct IDeviceTreeListener : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{132D3B61-4454-4BF4-8AC0-DCF546A90BCB}");
  // A node was created below `parent`.
  virtual void OnNodeCreated(device_tree_node* node, device_tree_node* parent) = 0;
  // The tree is about to be cleared (all nodes go away).
  virtual void OnTreeClearing() = 0;
  // `kind` change_property: `property` changed with `flags`; change_node_removed: `node` was
  // removed from the tree (it is still alive during the call).
  virtual void OnTreeChanged(device_tree_node* node, std::uint32_t kind, std::uint32_t flags,
                             properties::property_id property) = 0;
  // The persistent properties of the tree were loaded.
  virtual void OnTreeLoaded() = 0;

 protected:
  ~IDeviceTreeListener() = default;
};

struct IDeviceTree : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{5C1B7E0D-3F7A-4C1E-9B6D-2E4F8A1C3D57}");
  // The node at `path` (components joined by path_separator), created with its missing
  // parents when `create`; answers the node (null when absent and not created) and whether
  // it was created by this call.
  virtual std::pair<std::shared_ptr<device_tree_node>, bool> get_or_create(std::u16string_view path,
                                                                           bool create) = 0;
  // A new child `name` of `parent` (the root when null). The tree owns it; lock at once.
  virtual std::weak_ptr<device_tree_node> create_child(std::u16string_view name,
                                                       device_tree_node* parent) = 0;
  // Removes the node `name` and its children; listeners hear change_node_removed for each.
  virtual void remove(std::u16string_view name) = 0;
  // The node named `name` anywhere in the tree; null when there is none.
  virtual std::shared_ptr<device_tree_node> find(std::u16string_view name) = 0;
  // The children of `node` (the root when null); every descendant when `all_levels`.
  virtual std::vector<std::shared_ptr<device_tree_node>> list_below(device_tree_node* node,
                                                                    bool all_levels) = 0;
  // Listeners are held by reference until removed; reports reach them synchronously.
  virtual void add_listener(IDeviceTreeListener* listener) = 0;
  virtual void remove_listener(IDeviceTreeListener* listener) = 0;

 protected:
  ~IDeviceTree() = default;
};

// Answers `com_ptr<IDeviceTree>*` as out.
inline constexpr vorn::services::service_id device_tree_service = 0xADD14EC8u;

}  // namespace tree

// ---------------------------------------------------------------------------------------------
// Terminal sessions (service vuvurizo_sessions_service).
namespace vuvurizo {

// The number that valdrin attaches to a session or a script through its IAggregator.
struct ISessionData : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{1C2F30E6-1C6B-4B17-A350-E7A9F8E45739}");
  virtual std::int32_t number() = 0;

 protected:
  ~ISessionData() = default;
};

// A running terminal session. It also answers IAggregator {89981E91-...} (objects added there
// extend its QueryInterface, so ISessionData reaches valdrin's attached object) and
// ISessionWindow.
struct IVuvurizoSession : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{A3F0C2B4-6E1D-4B8A-9C57-0D2E6F41B8A9}");
  // Asks the session to stop; call before the sessions object's close_session.
  virtual void stop_request() = 0;
  // The port the session works on, "COM" and the number for a COM port.
  virtual std::u16string port_name() = 0;

 protected:
  ~IVuvurizoSession() = default;
};

// The session's document window, which IChildFrameSite activates.
struct ISessionWindow : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{E1E0473E-CEED-4E69-9983-DDE2D9298438}");
  virtual HWND document_window() = 0;

 protected:
  ~ISessionWindow() = default;
};

// Told of every session that starts and stops while the client is added.
struct IVuvurizoClient : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{E8D21A28-E030-4CB0-B4E3-B904BED4E152}");
  // Sessions that already run when the client is added.
  virtual void OnClientAdded() = 0;
  virtual void OnSessionStarted(IVuvurizoSession* session) = 0;
  virtual void OnSessionStopped(IVuvurizoSession* session) = 0;

 protected:
  ~IVuvurizoClient() = default;
};

struct IVuvurizoSessions : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{7B2E9D41-0C8F-4A63-B5D2-91E4C6A0F3B8}");
  // Clients are held by reference until removed.
  virtual void add_client(IVuvurizoClient* client) = 0;
  virtual void remove_client(IVuvurizoClient* client) = 0;
  // Ends the session (after its stop_request); clients hear OnSessionStopped.
  virtual void close_session(IVuvurizoSession* session) = 0;
  // Ends the session of a device that was removed: its document stays, with what it received and
  // a line saying the device was removed; clients hear OnSessionStopped.
  virtual void end_removed_session(IVuvurizoSession* session) = 0;

 protected:
  ~IVuvurizoSessions() = default;
};

// Answers `com_ptr<IVuvurizoSessions>*` as out.
inline constexpr vorn::services::service_id vuvurizo_sessions_service = 0xA048B00Du;

}  // namespace vuvurizo

// ---------------------------------------------------------------------------------------------
// Requests published on the service registry. Each comes with a typed publish helper so that
// publisher and server agree on what `request` points to.
namespace vuvurizo::requests {

// Start a session on the device of a node. request: `std::shared_ptr<tree::device_tree_node>*`.
inline constexpr vorn::services::service_id start_session_request = 0x20DE031Au;
// Edit the settings of a running session. request: `IUnknown*`, the session itself.
inline constexpr vorn::services::service_id edit_session_request = 0xC2FD0A92u;
// A script started. request: `script_started_args*`.
inline constexpr vorn::services::service_id script_started = 0x227F5A51u;

struct script_started_args {
  // Passed through to telemetry; its meaning is the script engine's.
  std::uint8_t flag = 0;
  // The script's IAggregator; objects added there live as long as the script.
  IUnknown* script_aggregator = nullptr;
};

// The node of the row selected in valdrin's Devices pane, served by valdrin. out:
// `std::shared_ptr<tree::device_tree_node>*`, left empty when no row is selected.
inline constexpr vorn::services::service_id selected_device_request = 0x3C9E61D7u;

inline void publish_start_session(vorn::services::IServices& services,
                                  std::shared_ptr<tree::device_tree_node> node) {
  services.query_service(start_session_request, &node, nullptr);
}
inline void publish_edit_session(vorn::services::IServices& services, IUnknown* session) {
  services.query_service(edit_session_request, session, nullptr);
}
inline void publish_script_started(vorn::services::IServices& services, script_started_args& args) {
  services.query_service(script_started, &args, nullptr);
}

// What a server reads from `request`; null when the publisher passed none.
inline std::shared_ptr<tree::device_tree_node> start_session_node(void* request) {
  return request ? *static_cast<std::shared_ptr<tree::device_tree_node>*>(request) : nullptr;
}
inline std::shared_ptr<tree::device_tree_node> selected_device(vorn::services::IServices& services) {
  std::shared_ptr<tree::device_tree_node> node;
  services.query_service(selected_device_request, nullptr, &node);
  return node;
}
inline IUnknown* edit_session_target(void* request) { return static_cast<IUnknown*>(request); }
inline script_started_args* script_started_of(void* request) {
  return static_cast<script_started_args*>(request);
}

}  // namespace vuvurizo::requests

// ---------------------------------------------------------------------------------------------
// What valdrin serves to the terminal views: the parameters of the last accepted Find, and the
// keys of the command-state slots that the focused view sets for valdrin's Edit commands.
namespace valdrin {

namespace view_state_keys {
inline constexpr std::uint32_t copy = 0x972F2AC8u;       // EditCopy
inline constexpr std::uint32_t paste = 0x2F201E2Cu;      // EditPaste, with the clipboard's own slot
inline constexpr std::uint32_t goto_line = 0x8F281FD2u;  // EditGotoLine
inline constexpr std::uint32_t find = 0x0B51D5AEu;       // EditFind, and EditFindNext after a Find
}  // namespace view_state_keys

// Service find_parameters_request (0xA47CC7A9): out `void**` receives the address of the
// module's record, valid while the module object lives. A view reads it on "EditFindNext" and
// reports the outcome through find_result_report (0xB500924F, request `std::int32_t*` found).
struct find_parameters {
  static constexpr std::uint32_t new_search = 0x1;  // cleared again once EditFindNext was sent
  static constexpr std::uint32_t whole_word = 0x2;
  static constexpr std::uint32_t match_case = 0x4;

  std::uint32_t flags = 0;
  std::uint32_t scope = 0;  // 0 the whole window, 1 the selection
  std::u16string pattern;   // blanks collapsed and trimmed
};

}  // namespace valdrin
