/*
 * Drives and inspects an X display over one xcb connection, as a client separate from the program
 * under test. Queries send a request, block for its reply, copy what they need into plain values
 * and free the reply; a null reply, for instance because a window has just vanished, becomes an
 * empty result or a skipped window. Requests to windows and faked input are flushed without
 * waiting for their effect, so callers poll for the outcome. The connection and the root window
 * found in the constructor are shared throughout, and callers check connected() before using the
 * rest. Messages to the window manager are gathered only after watch_manager_messages has selected
 * them.
 */
#include "x11_client.hpp"

#include <cairo.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace zentrad_tests {

// xcb_connect returns a connection object even when it fails, so the error is asked for separately
// and the object is still released. A null c_ afterwards is what connected() reports and what the
// destructor tests.
x11_client::x11_client(const char* display) {
  int screen_number = 0;
  c_ = xcb_connect(display, &screen_number);
  if (xcb_connection_has_error(c_)) {
    xcb_disconnect(c_);
    c_ = nullptr;
    return;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  // The display name may choose a screen: with ":0.1" screen_number is 1, so the iterator moves
  // one step and the second screen's root is used.
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
  root_ = it.data->root;
}

x11_client::~x11_client() {
  if (c_) xcb_disconnect(c_);
}

// The tree is a snapshot: a child may be destroyed before its attributes or geometry are asked
// for. Both replies are therefore checked, and such a child is left out. Children of the root have
// geometry relative to the root, so x and y are already screen positions here, unlike for the
// nested windows in client_in.
std::vector<x_window> x11_client::viewable_top_levels() {
  std::vector<x_window> found;
  auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
  if (tree == nullptr) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  const int count = xcb_query_tree_children_length(tree);
  for (int i = 0; i < count; ++i) {
    auto* attributes =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
    auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr);
    if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
      x_window w{children[i],     geometry->x,      geometry->y,
                 geometry->width, geometry->height, attributes->override_redirect != 0};
      // A window manager's frame stands for the program's window inside it.
      if (!w.override_redirect)
        if (auto client = client_in(children[i])) w = *client;
      found.push_back(w);
    }
    std::free(attributes);
    std::free(geometry);
  }
  std::free(tree);
  return found;
}

// Searches breadth first, one level of the tree per pass. The frame itself (depth 0) is only
// expanded, not tested, so windows one to three levels below it can match, and the nearest one
// wins. Returns nothing when no window carries the mark, in which case viewable_top_levels keeps
// the frame's own entry.
std::optional<x_window> x11_client::client_in(xcb_window_t frame) {
  const xcb_atom_t wm_state = atom("WM_STATE");
  std::vector<xcb_window_t> level{frame};
  // The managed window is a few levels down in the frame; its manager marks it with WM_STATE.
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<xcb_window_t> next;
    for (const xcb_window_t id : level) {
      if (depth > 0) {
        auto* state =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, id, wm_state, wm_state, 0, 1), nullptr);
        const bool managed = state != nullptr && state->type == wm_state;
        std::free(state);
        if (managed) {
          auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id), nullptr);
          // Geometry gives a position relative to the parent, here somewhere inside the frame.
          // Translating the window's own (0, 0) to the root gives its place on the screen.
          auto* at =
              xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, id, root_, 0, 0), nullptr);
          std::optional<x_window> client;
          if (geometry && at)
            client = x_window{id, at->dst_x, at->dst_y, geometry->width, geometry->height, false};
          std::free(geometry);
          std::free(at);
          return client;
        }
      }
      if (auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, id), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        next.insert(next.end(), children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
      }
    }
    level = std::move(next);
  }
  return std::nullopt;
}

// Climbs from parent to parent until the next one is the root. If the window is already a child of
// the root, or a query fails on the way, the caller's window comes back unchanged; if only the
// frame's geometry fails, the result is likewise the original window.
x_window x11_client::top_level_of(const x_window& window) {
  xcb_window_t id = window.id;
  for (;;) {
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, id), nullptr);
    if (tree == nullptr) return window;
    const xcb_window_t parent = tree->parent;
    std::free(tree);
    if (parent == root_ || parent == XCB_NONE) break;
    id = parent;
  }
  if (id == window.id) return window;
  x_window frame = window;
  auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id), nullptr);
  if (geometry) frame = x_window{id, geometry->x, geometry->y, geometry->width, geometry->height, false};
  std::free(geometry);
  return frame;
}

// Candidates come from two sources: the top levels as resolved by viewable_top_levels, and the
// manager's own client list, which also covers clients nested deeper than client_in looks. A
// window in both is merely tested twice. A window with the right title that is not viewable does
// not end the search.
std::optional<x_window> x11_client::find_titled(const std::string& wanted) {
  std::vector<xcb_window_t> candidates;
  for (const auto& w : viewable_top_levels()) candidates.push_back(w.id);
  const std::string clients = property(root_, "_NET_CLIENT_LIST");
  // The list is an array of 32-bit window ids held as bytes: 8 bytes give two ids, and a trailing
  // remainder shorter than 4 is ignored.
  for (std::size_t i = 0; i + 4 <= clients.size(); i += 4) {
    xcb_window_t id = 0;
    std::memcpy(&id, clients.data() + i, 4);
    candidates.push_back(id);
  }
  for (const xcb_window_t id : candidates) {
    x_window w{};
    w.id = id;
    if (title(w) != wanted) continue;
    auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr);
    auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id), nullptr);
    auto* at = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, id, root_, 0, 0), nullptr);
    const bool viewable = attributes && geometry && at && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    if (viewable) w = x_window{id, at->dst_x, at->dst_y, geometry->width, geometry->height, false};
    std::free(attributes);
    std::free(geometry);
    std::free(at);
    if (viewable) return w;
  }
  return std::nullopt;
}

void x11_client::move_window(xcb_window_t window, int x, int y) {
  // The values must follow the order of the mask bits, x before y. Negative positions survive the
  // cast, as the server reads the low 16 bits as signed: -5 is sent as 0xFFFFFFFB and read as -5.
  const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
  xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  xcb_flush(c_);
}

void x11_client::send_client_message(xcb_window_t window, const char* type, std::array<std::uint32_t, 5> data,
                                     bool to_manager) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = atom(type);
  std::copy(data.begin(), data.end(), message.data.data32);
  // With an empty event mask the server delivers the event to the client that created the window.
  // For the manager, the event goes to the root with the substructure masks, which is where
  // managers listen, while message.window still names the window concerned.
  xcb_send_event(c_, 0, to_manager ? root_ : window,
                 to_manager ? XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT
                            : XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(c_);
}

void x11_client::request_close(xcb_window_t window) {
  send_client_message(window, "WM_PROTOCOLS", {atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME}, false);
}

void x11_client::request_close_by_manager(xcb_window_t window) {
  constexpr std::uint32_t from_pager = 2;  // as the user asked
  send_client_message(window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, from_pager}, true);
}

void x11_client::destroy(xcb_window_t window) {
  xcb_destroy_window(c_, window);
  xcb_flush(c_);
}

void x11_client::request_maximized(xcb_window_t window, bool maximized) {
  constexpr std::uint32_t from_pager = 2;  // as the user asked
  // Both directions travel in one message, so the manager handles them as a single change.
  // Maximising sends 1, the vertical atom, the horizontal atom and 2; the fifth value stays zero.
  send_client_message(
      window, "_NET_WM_STATE",
      {maximized ? 1u : 0u,  // add or remove
       atom("_NET_WM_STATE_MAXIMIZED_VERT"), atom("_NET_WM_STATE_MAXIMIZED_HORZ"), from_pager},
      true);
}

std::string x11_client::title(const x_window& window) {
  std::string text;
  // The length limit counts 4-byte units, so up to 4096 bytes of title are read. The value has no
  // terminating zero, hence the explicit length.
  auto* reply = xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, window.id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  if (reply) {
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    text.assign(data, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
  }
  return text;
}

// An image of width 0 means that nothing could be read: the window lies wholly off the screen, the
// server refused, or the pixel data was too short.
screen_image x11_client::capture(const x_window& window) {
  screen_image image;
  // The part of the window on the screen: the server refuses areas outside it.
  x_window area = window;
  if (auto* root = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr)) {
    // A window at x = -10, 100 wide, on a 1280 wide screen gives area.x = 0 and a width of min(90,
    // 1280) - 0 = 90. One lying wholly off the screen gets a zero or negative size and is caught
    // below.
    area.x = std::max(0, window.x);
    area.y = std::max(0, window.y);
    area.width = std::min<int>(window.x + window.width, root->width) - area.x;
    area.height = std::min<int>(window.y + window.height, root->height) - area.y;
    std::free(root);
  }
  if (area.width <= 0 || area.height <= 0) return image;
  const auto read = [&](xcb_drawable_t drawable, int x, int y) {
    return xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(area.width),
                      static_cast<std::uint16_t>(area.height), UINT32_MAX),
        nullptr);
  };
  // The root is read in screen coordinates, the window in its own: for the window at x = -10,
  // area.x - window.x is 10, which skips the hidden columns.
  auto* reply = read(root_, area.x, area.y);
  // A rootless server (Xwayland) keeps no picture of the screen: the window's own then.
  if (reply == nullptr && window.id != 0) reply = read(window.id, area.x - window.x, area.y - window.y);
  if (reply == nullptr) return image;
  const auto expected = static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height);
  // A 24-bit screen comes as 32 bits per pixel.
  if (static_cast<std::size_t>(xcb_get_image_data_length(reply)) >= expected * 4) {
    image.width = area.width;
    image.height = area.height;
    image.pixels.resize(expected);
    std::memcpy(image.pixels.data(), xcb_get_image_data(reply), expected * 4);
    // The top byte is not part of the colour and may hold anything. Clearing it lets callers
    // compare pixels directly with values such as 0xF0F0F0.
    for (auto& pixel : image.pixels) pixel &= 0xFFFFFF;
  }
  std::free(reply);
  return image;
}

// This sets the connection's own event mask on the root and leaves other clients' masks alone.
// SUBSTRUCTURE_REDIRECT is not selected, since the server grants it to one client at a time,
// normally the window manager.
void x11_client::watch_manager_messages() {
  // Messages to the manager go to every client that listens on the root for either mask.
  const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &events);
  xcb_flush(c_);
}

// Drains the event queue into manager_messages_ and returns a copy of the whole list. Nothing is
// cleared, so a later call returns the earlier messages again, followed by the new ones. Other
// events, and errors from requests sent without a check, are discarded here.
std::vector<x11_client::manager_message> x11_client::manager_messages() {
  // Answered once every message sent before this question has reached this client.
  std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
    // Events sent by another client have the top bit of their type set: 0xA1 & 0x7F is 0x21, a
    // client message. Without the mask they would not match.
    if ((ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
      const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
      manager_message kept{m->window, m->type, {}};
      std::copy(m->data.data32, m->data.data32 + 5, kept.data.begin());
      manager_messages_.push_back(kept);
    }
    std::free(ev);
  }
  return manager_messages_;
}

// Creates the atom if the server does not have it yet; XCB_NONE means the request failed.
xcb_atom_t x11_client::atom(const char* name) {
  auto* reply =
      xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return found;
}

std::string x11_client::property(xcb_window_t window, const char* name) {
  std::string bytes;
  // Asks for an existing atom only: a name the server has never seen cannot be set on any window,
  // so the result stays empty and no atom is created.
  auto* atom =
      xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, std::uint16_t(std::strlen(name)), name), nullptr);
  if (atom == nullptr) return bytes;
  if (atom->atom != XCB_NONE) {
    auto* reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
    if (reply) {
      const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
      bytes.assign(data, data + xcb_get_property_value_length(reply));
      std::free(reply);
    }
  }
  std::free(atom);
  return bytes;
}

// The property must be exactly one 32-bit window id. When the manager has ended and its window is
// gone, the second lookup yields an empty string, which differs from the 4 bytes left on the root.
bool x11_client::window_manager_runs() {
  const std::string named = property(root_, "_NET_SUPPORTING_WM_CHECK");
  if (named.size() != 4) return false;
  xcb_window_t check = 0;
  std::memcpy(&check, named.data(), 4);
  return property(check, "_NET_SUPPORTING_WM_CHECK") == named;
}

bool x11_client::write_png(const screen_image& image, const std::string& path) {
  if (image.width == 0) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Copied row by row because cairo may pad its rows, making stride larger than width * 4. RGB24
  // takes 32 bits per pixel with the top byte unused, the same layout as screen_image. The flush
  // before and mark_dirty after are what cairo requires around direct access to its pixels.
  for (int y = 0; y < image.height; ++y)
    std::memcpy(data + y * stride, &image.pixels[static_cast<std::size_t>(y * image.width)],
                static_cast<std::size_t>(image.width) * 4);
  cairo_surface_mark_dirty(surface);
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

xcb_window_t x11_client::input_focus() {
  auto* reply = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
  // The focus may be None (0) or PointerRoot (1), which are not windows; both are reported as 0.
  const xcb_window_t focus = reply && reply->focus > XCB_INPUT_FOCUS_POINTER_ROOT ? reply->focus : 0;
  std::free(reply);
  return focus;
}

void x11_client::fake(std::uint8_t type, std::uint8_t detail, int x, int y) {
  // For motion, detail 0 means absolute coordinates, measured on the root given here. Keys and
  // buttons ignore the position and act where the focus or pointer is. The time field is a delay,
  // and XCB_CURRENT_TIME is 0, so the event comes at once.
  xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
  xcb_flush(c_);
}

// With codes {64, 70} the order is press 64, press 70, release 70, release 64, so a modifier
// listed first is held for the whole of the next key.
void x11_client::chord(std::initializer_list<std::uint8_t> codes) {
  for (auto code : codes) fake(XCB_KEY_PRESS, code);
  for (auto it = std::rbegin(codes); it != std::rend(codes); ++it) fake(XCB_KEY_RELEASE, *it);
}

void x11_client::key_down(std::uint8_t code) { fake(XCB_KEY_PRESS, code); }

void x11_client::key_up(std::uint8_t code) { fake(XCB_KEY_RELEASE, code); }

void x11_client::move_pointer(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }

std::optional<x11_client::pointer_state> x11_client::pointer() {
  if (!c_) return std::nullopt;
  auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
  if (r == nullptr) return std::nullopt;
  const pointer_state now{r->root_x, r->root_y, (r->mask & XCB_BUTTON_MASK_1) != 0};
  std::free(r);
  return now;
}

void x11_client::click(std::uint8_t button) {
  press(button);
  release(button);
}

void x11_client::press(std::uint8_t button) { fake(XCB_BUTTON_PRESS, button); }

void x11_client::release(std::uint8_t button) { fake(XCB_BUTTON_RELEASE, button); }

}  // namespace zentrad_tests

namespace zentrad_tests {

// The server handles a connection's requests in order, so the reply to the focus query at the end
// proves that the property has changed. A program started after this call therefore reads the new
// value.
void x11_client::set_resources(const std::string& resources) {
  if (!c_) return;
  if (resources.empty()) {
    xcb_delete_property(c_, root_, XCB_ATOM_RESOURCE_MANAGER);
  } else {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(resources.size()), resources.data());
  }
  std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // done when this returns
}

xcb_window_t x11_client::selection_owner(const char* selection) {
  if (!c_) return 0;
  auto* reply = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom(selection)), nullptr);
  const xcb_window_t owner = reply ? reply->owner : 0;
  std::free(reply);
  return owner;
}

void x11_client::set_work_area(int x, int y, int width, int height) {
  if (!c_) return;
  const std::uint32_t area[4] = {std::uint32_t(x), std::uint32_t(y), std::uint32_t(width),
                                 std::uint32_t(height)};
  // Format 32 makes the count a number of values, not bytes: four, in the order x, y, width,
  // height.
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, 4,
                      area);
  std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // done when this returns
}

}  // namespace zentrad_tests
