/*
 * Starts, finds, edits and ends terminal sessions for device-tree nodes. A start goes from the
 * node to a device path and port name, then to settings, a window and an open port, and only then
 * are the clients told. sessions_ holds the references and includes ended sessions whose document
 * is still open, while running_ lists those whose stop has not been announced yet. The ways a
 * session can end meet in stopped(), which announces it once.
 */
#include "vuvurizo/sessions/sessions_object.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"
#include "vuvurizo/sessions/device_path.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"

namespace vuvurizo {
namespace {

using vorn::com::details::com_ptr;

// For example, the bytes C3 A9 give 3 << 6 | 0x29 = 0xE9, and E2 80 93 give 0x2013. A four-byte
// character becomes four '?', one for each byte, and so does each byte of a sequence cut short by
// the end of the text.
std::u16string widen(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    // UTF-8 of two and three bytes, which is what device paths and messages hold; the rest '?'.
    if (byte < 0x80) {
      out += byte;
    } else if ((byte >> 5) == 6 && i + 1 < text.size()) {
      out += static_cast<char16_t>(((byte & 0x1F) << 6) | (text[i + 1] & 0x3F));
      ++i;
    } else if ((byte >> 4) == 14 && i + 2 < text.size()) {
      out +=
          static_cast<char16_t>(((byte & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F));
      i += 2;
    } else {
      out += u'?';
    }
  }
  return out;
}

}  // namespace

// "/dev/NAME" when the node's name is a plain device name ([A-Za-z0-9_.-], not starting with a
// dot) of a character device there; empty otherwise.
std::string device_of_name(std::u16string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == u'.') return {};
  std::string plain;
  for (char16_t c : name) {
    bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                   c == u'_' || c == u'.' || c == u'-';
    // A slash is refused too, so the name cannot lead out of /dev; the test for a leading dot has
    // already ruled out "..".
    if (!allowed) return {};
    plain += static_cast<char>(c);
  }
  std::string path = "/dev/" + plain;
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) ? path : std::string();
}

std::optional<port_location> locate_port(::tree::device_tree_node& node, std::u16string_view node_name) {
  // The path carried by the node wins; the node's name is tried only when that property is absent.
  auto* device = properties::as<DevicePath>(node.get_property(DevicePath::static_id));
  std::string path = device ? device->path : device_of_name(node_name);
  if (path.empty()) return std::nullopt;
  port_location where{std::u16string(node_name), path};
  // A port number of 3 gives "COM3". Without one the node's name stays, and the path stands in
  // only when that is empty. The result is also the key under which settings are stored.
  if (auto* number =
          properties::as<properties::PortNumber>(node.get_property(properties::ids::port_number))) {
    std::string digits = std::to_string(number->value);
    where.port_name = u"COM" + std::u16string(digits.begin(), digits.end());
  }
  if (where.port_name.empty()) where.port_name = widen(path);
  return where;
}

sessions_object::~sessions_object() { close_all(); }

void sessions_object::add_client(IVuvurizoClient* client) {
  if (!client) return;
  clients_.emplace_back(client);
  // Keeps the client alive through the calls below even if it removes itself during one of them.
  com_ptr<IVuvurizoClient> held(client);
  held->OnClientAdded();
  for (session* running : std::vector<session*>(running_)) held->OnSessionStarted(running);
}

void sessions_object::remove_client(IVuvurizoClient* client) {
  auto it = std::find_if(clients_.begin(), clients_.end(), [&](const auto& c) { return c.get() == client; });
  if (it != clients_.end()) clients_.erase(it);
}

// Compares IUnknown identities, so any interface of a session finds it, including its aggregator
// and window parts. The result is a borrowed pointer: callers that go on to end the session take a
// reference first.
session* sessions_object::find(IUnknown* object) const {
  if (!object) return nullptr;
  com_ptr<IUnknown> identity;
  if (object->QueryInterface(IUnknown::iid, identity.put_void()) != S_OK) return nullptr;
  for (const auto& s : sessions_)
    if (static_cast<IUnknown*>(s.get()) == identity.get()) return s.get();
  return nullptr;
}

com_ptr<session> sessions_object::start(const std::shared_ptr<::tree::device_tree_node>& node,
                                        std::u16string_view node_name) {
  return start_with(node, node_name, std::nullopt);
}

com_ptr<session> sessions_object::start_with(const std::shared_ptr<::tree::device_tree_node>& node,
                                             std::u16string_view node_name,
                                             const std::optional<port_settings>& chosen) {
  if (!node) return nullptr;
  auto where = locate_port(*node, node_name);
  if (!where) {
    if (environment_.show_error) environment_.show_error(u"This device has no serial port to open.");
    return nullptr;
  }
  // A device has at most one running session here: a second start brings the first one's window
  // forward and returns it, leaving `chosen` unused.
  for (const auto& existing : sessions_)
    if (existing->device_path() == where->device_path && existing->running()) {
      if (environment_.frames) environment_.frames->activate_child_frame(existing->window());
      return existing;
    }

  port_settings settings = chosen               ? *chosen
                           : environment_.store ? environment_.store->load(where->port_name)
                                                : port_settings{};
  // The document of a session that ended on this port (its device was removed, say) goes on
  // with the new session below its text.
  com_ptr<session> ended(ended_on(where->port_name));
  HWND window =
      ended ? ended->window() : terminal_view::create(environment_.main_window, {}, environment_.instance);
  if (!window) return nullptr;
  // A session is created with a count of 1, and that reference is adopted here.
  auto created = com_ptr<session>::adopt(new session(where->port_name, where->device_path, window));
  session* raw = created.get();
  terminal_view* view = terminal_view::from_window(window);
  // Taken before reopen(), so that a reused document can show its old closing message again if the
  // port does not open. A window made for this attempt is destroyed instead.
  const auto closed_message = view->closed_message();
  view->reopen();
  if (auto error = created->open(settings)) {
    if (ended)
      view->inbox()->show_closed(closed_message.value_or(u""));
    else
      DestroyWindow(window);
    if (environment_.show_error) environment_.show_error(widen(error->message));
    return nullptr;
  }
  if (ended) {
    // The window now belongs to the new session. The old one must let go of it and leave
    // sessions_, or both would claim the same document.
    ended->forget_window();
    std::erase_if(sessions_, [&](const auto& s) { return s == ended; });
  }
  // The view sends what the user types; the session outlives the view's callbacks because the
  // sessions object holds it until the window is gone.
  view->set_send([raw](std::string_view bytes) {
    return raw->send({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  });
  view->on_send_refused([this, raw] {
    if (environment_.show_error)
      environment_.show_error(raw->port_name() +
                              u" is not taking data as fast as it is sent; the device may be holding it "
                              u"off with flow control. What was typed or pasted from then on was not sent: "
                              u"send it again once the device is ready.");
  });
  // Reached when the port closes by itself as well as after a stop; stopped() ignores a session it
  // has already announced.
  view->on_port_closed([this, raw] { stopped(*raw); });
  view->on_destroy([this, raw] { window_destroyed(raw); });
  // A reused view had its commands attached when it was first created.
  if (environment_.commands && !ended) environment_.commands->attach(*view);
  sessions_.push_back(created);
  if (ended) {
    if (environment_.frames) {
      environment_.frames->set_child_frame_texts(window, created->title(), std::nullopt);
      environment_.frames->activate_child_frame(window);
    } else {
      SetWindowTextW(window, created->title().c_str());
    }
  } else if (environment_.frames) {
    environment_.frames->create_child_frame(where->port_name, created->title(), widen(where->device_path),
                                            vorn::docframe::icon_source::from_hash(session_document_icon),
                                            window);
  } else {
    SetWindowTextW(window, created->title().c_str());
    ShowWindow(window, SW_SHOW);
  }
  SetFocus(window);
  // Clients hear of the session only once its port is open and its window is set up.
  running_.push_back(raw);
  for (const auto& client : clients()) client->OnSessionStarted(raw);
  return created;
}

com_ptr<session> sessions_object::start_with_dialog(const std::shared_ptr<::tree::device_tree_node>& node,
                                                    std::u16string_view node_name) {
  if (!node) return nullptr;
  auto where = locate_port(*node, node_name);
  // start() handles the cases that need no dialog: it reports a node without a port, and below it
  // activates a session that is already running.
  if (!where || !environment_.edit_settings) return start(node, node_name);
  for (const auto& existing : sessions_)
    if (existing->device_path() == where->device_path && existing->running()) return start(node, node_name);
  const port_settings saved =
      environment_.store ? environment_.store->load(where->port_name) : port_settings{};
  auto chosen = environment_.edit_settings(environment_.main_window, where->port_name, saved, {});
  if (!chosen) return nullptr;
  // Saved before the port is opened, so the choice is remembered even if opening fails.
  if (environment_.store) environment_.store->save(where->port_name, *chosen);
  return start_with(node, node_name, chosen);
}

// Matches by port name, not by device path, and only while the document's window still exists.
session* sessions_object::ended_on(const std::u16string& port_name) const {
  for (const auto& s : sessions_)
    if (!s->running() && s->window() && IsWindow(s->window()) && s->port_name() == port_name) return s.get();
  return nullptr;
}

void sessions_object::stopped(session& target) {
  auto it = std::find(running_.begin(), running_.end(), &target);
  // Membership in running_ is what makes the announcement happen once, however many paths lead
  // here.
  if (it == running_.end()) return;
  running_.erase(it);
  com_ptr<session> keep(&target);
  for (const auto& client : clients()) client->OnSessionStopped(&target);
}

void sessions_object::window_destroyed(session* target) {
  // The entry in sessions_ may hold the last reference, and `target` is used until that entry is
  // erased.
  com_ptr<session> keep(target);
  target->stop();
  stopped(*target);
  target->forget_window();
  std::erase_if(sessions_, [&](const auto& s) { return s.get() == target; });
}

void sessions_object::close_session(IVuvurizoSession* target) {
  session* own = find(target);
  if (!own) return;
  com_ptr<session> keep(own);
  own->stop();
  stopped(*own);
  // Destroying the window can call window_destroyed() for the same session. That is harmless, as
  // the port is already closed and the stop announced, and the erase below then finds nothing.
  if (HWND window = own->window()) {
    if (environment_.frames) environment_.frames->destroy_child_frame(window);
    if (IsWindow(window)) DestroyWindow(window);
  }
  std::erase_if(sessions_, [&](const auto& s) { return s.get() == own; });
}

// Unlike close_session, this leaves the session in sessions_, so a later start on the same port
// name can continue its document.
void sessions_object::end_removed_session(IVuvurizoSession* target) {
  session* own = find(target);
  if (!own) return;
  com_ptr<session> keep(own);
  own->stop_removed();
  stopped(*own);
}

void sessions_object::close_all() {
  // Goes over a copy because close_session erases from sessions_.
  for (const auto& s : std::vector<com_ptr<session>>(sessions_)) close_session(s.get());
}

std::optional<std::string> sessions_object::apply_settings(session& target, const port_settings& settings) {
  // The driver is asked first, and a refusal leaves the session, the store and the title as they
  // were. Without a running port the settings are just recorded, and the next start loads them
  // from the store.
  if (serial_port* port = target.port(); port && target.running())
    if (auto refused = port->apply(settings)) return refused;
  target.set_settings(settings);
  if (environment_.store) environment_.store->save(target.port_name(), settings);
  if (environment_.frames)
    environment_.frames->set_child_frame_texts(target.window(), target.title(), std::nullopt);
  else if (target.window())
    SetWindowTextW(target.window(), target.title().c_str());
  return std::nullopt;
}

bool sessions_object::edit(IUnknown* target) {
  session* own = find(target);
  // False means that the target is not one of these sessions; a missing dialog or a cancelled one
  // still answers true.
  if (!own || !environment_.edit_settings) return own != nullptr;
  com_ptr<session> keep(own);
  std::u16string problem;
  port_settings wanted = own->settings();
  // The dialog comes back with the driver's refusal until the user gives settings it takes or
  // cancels.
  for (;;) {
    auto chosen = environment_.edit_settings(own->window(), own->port_name(), wanted, problem);
    if (!chosen) return true;
    auto refused = apply_settings(*own, *chosen);
    if (!refused) return true;
    // The refused choice is shown again with the reason, so the user corrects it and need not
    // start over from the settings in force.
    wanted = *chosen;
    problem = widen(*refused);
  }
}

}  // namespace vuvurizo
