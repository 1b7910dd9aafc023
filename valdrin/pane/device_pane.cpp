/*
 * Shows serial device nodes as rows of a two-column list and starts, stops, edits and activates
 * their sessions. create makes the window, whose WM_CREATE builds list, toolbar and layout and
 * then calls refresh_. rows_ keeps the nodes in display order with a second index by node; list_
 * is told of each row added or removed and asks row_markup for cell texts, which come from node
 * properties. update_row maintains running_, and one window timer advances a single animation
 * shared by the rows in it. The timer rests while the list cannot be seen and restarts on its next
 * paint.
 */
#include "valdrin/pane/device_pane.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/window/dwm.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/subclass.hpp"
#include "platform/window/timers.hpp"
#include "platform/window/windows.hpp"
#include "valdrin/commands.hpp"
#include "valdrin/device_properties.hpp"
#include "valdrin/module.hpp"
#include "valdrin/pane/detail/pane_layout.hpp"
#include "valdrin/port_name.hpp"
#include "valdrin/sessions/session_bookkeeping.hpp"
#include "valdrin/strings.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/sites/general/child_frame_site.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/ui/text/markup_escape.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace valdrin {
namespace {

namespace ids = properties::ids;

// Timer ids belong to their window, so 0 is usable with hwnd_, and setting it again replaces the
// timer instead of adding a second one.
constexpr UINT_PTR animation_timer = 0;
constexpr std::uint32_t toolbar_options = 48;
constexpr int bad_class_error = 0x582;  // ERROR_CLASS_ALREADY_EXISTS

lv::listview_create_params list_params() {
  lv::listview_create_params p;
  // Commands act on the first selected row alone, hence single selection. Selecting on right click
  // makes the context menu apply to the row under the pointer.
  p.flags = lv::options::single_selection | lv::options::vertical_grid | lv::options::no_reorder |
            lv::options::stretch_last | lv::options::right_click_selects;
  p.style = 0x50300000;
  p.search_column = 0;
  p.default_column_width = 100.0f;
  p.default_min_column_width = 30.0f;
  p.tab_stop = 12.0f;
  p.text_cache_capacity = 200;
  return p;
}

// std::to_string yields only ASCII digits here, so widening each char gives valid UTF-16.
std::u16string decimal(std::uint64_t value) {
  const std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

// Empty when there is no host or it does not answer I, so callers must test the result.
template <class I>
com_ptr<I> from_host() {
  com_ptr<I> p;
  if (vorn::IActivator* a = host_activator()) a->QueryInterface(I::iid, p.put_void());
  return p;
}

// The two parts of the column titles ("Port", "Device").
constexpr std::uint32_t column_titles_text = 0xBE5B278Du;

}  // namespace

device_pane::device_pane(vuvurizo::IVuvurizoClient* client) : client_(client), list_(list_params()) {}

device_pane::~device_pane() {
  // The client (the extension) is going away itself: nobody may take or drop references to it.
  client_ = nullptr;
  // DestroyWindow delivers WM_DESTROY and WM_NCDESTROY before it returns. on_destroy therefore
  // runs here while the members are still alive, and skips remove_client because client_ is
  // already null.
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  // Inside the destruction of a parent (the shell's main window) the windows stay until that
  // reaches them: their last messages must find neither this object nor its list view.
  if (list_.hwnd && IsWindow(list_.hwnd)) RemoveWindowSubclass(list_.hwnd, &device_pane::list_procedure, 0);
  for (HWND window : {list_.hwnd, hwnd_})
    if (window && IsWindow(window)) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

// Throws std::system_error when the class or the window cannot be made. on_create runs inside
// CreateWindowExW, so whatever it reads, such as command_site_ and refresh_, must be set before
// this call.
HWND device_pane::create(IDockableSite* site, HWND parent, std::u16string title) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = &device_pane::window_procedure;
  wc.hInstance = module_handle();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = class_name;
  // A second pane finds the class already registered. That failure is accepted when the class is
  // known under this module's handle; the error code is read first because GetClassInfoExW may
  // overwrite it.
  if (!RegisterClassExW(&wc)) {
    const DWORD error = GetLastError();
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (error != bad_class_error || !GetClassInfoExW(module_handle(), class_name, &existing))
      throw std::system_error(int(error), std::system_category(), "RegisterClassExW");
  }
  // The style is WS_CHILD, WS_CLIPSIBLINGS and WS_CLIPCHILDREN without WS_VISIBLE, so the pane
  // starts hidden. The last argument reaches WM_NCCREATE as lpCreateParams.
  hwnd_ = CreateWindowExW(0, class_name, nullptr, 0x46000000, 0, 0, 100, 100, parent, nullptr,
                          module_handle(), this);
  if (!hwnd_) throw std::system_error(int(GetLastError()), std::system_category(), "CreateWindowExW");
  if (site) site->create_dockable_client(hwnd_, u"Devices", std::move(title), client_icon);
  return hwnd_;
}

LRESULT device_pane::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE comes before WM_CREATE, so the object is linked to its window here. hwnd_ is set
  // as well because on_create needs it before CreateWindowExW has returned.
  if (message == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = static_cast<device_pane*>(cs->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    if (self) self->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<device_pane*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  // This is the window's last message. Cutting the link lets the object outlive its window, and
  // the null hwnd_ keeps later calls from setting or killing timers on it.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  try {
    return self->on_message(message, wparam, lparam);
  } catch (...) {
    // No failure leaves the window procedure.
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Cases that return have consumed the message; those that break go on to DefWindowProcW.
LRESULT device_pane::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      on_create();
      return 0;
    case WM_WINDOWPOSCHANGED:
      if (layout_) layout_->on_window_pos_changed();
      break;  // default processing too (WM_SIZE)
    case WM_DPICHANGED:
    case WM_DPICHANGED_AFTERPARENT:
      if (layout_) layout_->on_dpi_changed();
      break;
    case WM_TIMER:
      on_animation_timer(wparam);
      return 0;
    case WM_SETFOCUS:
      // The pane takes no keys itself: focus moves to the list, whose key handler is on_key.
      if (list_.hwnd) SetFocus(list_.hwnd);
      return 0;
    case WM_DESTROY:
      on_destroy();
      break;  // default processing too
    case WM_CONTEXTMENU:
      on_context_menu({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return 0;
    case WM_COMMAND:
      if (execute_command(LOWORD(wparam))) return 0;
      break;
    default:
      // This message answers 1 for a command that was handled, where WM_COMMAND answers 0.
      if (message == vorn::QVX_WM_PROCESSCOMMAND && execute_command(LOWORD(wparam))) return 1;
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

// Only the pointer is kept, so the table must outlive its use by the pane. Before the list window
// exists the table is just remembered, and on_create applies it; null leaves the list's present
// colors alone.
void device_pane::set_colors(const vorn::theme::details::color_table* table) {
  colors_ = table;
  if (table && list_.hwnd) list_.set_color_table(table);
}

// Columns, handlers and markup sources are set before the list window is created, so its first
// paint can already ask for cells. refresh_ comes last, when list, toolbar and layout are ready
// for rows.
void device_pane::on_create() {
  if (auto s = sessions(); s && client_) s->add_client(client_);
  try {
    list_.set_columns({{text_of(module_catalog(), column_titles_text, 0)},
                       {text_of(module_catalog(), column_titles_text, 1)}});
  } catch (...) {
    list_.set_columns({{u"Port"}, {u"Device"}});
  }
  list_.selection_changed_handlers.add([this](bool) { update_command_states(); });
  list_.cell_mouse_handlers.add([this](std::uint64_t row, std::uint32_t, vorn::d2d::point<float>,
                                       std::int32_t, std::int32_t kind) { on_row_activated(row, kind); });
  list_.key_handlers.add([this](const lv::key_message& key) { return on_key(key); });
  list_.cell_text_handlers.add([this](std::uint64_t row, std::uint32_t first, lv::cell_text_record* records,
                                      std::size_t count,
                                      lv::row_context&) { return row_markup(row, first, records, count); });
  list_.set_markup_objects(&objects_);
  list_.set_vector_icons(&icons_);
  RECT client{};
  GetClientRect(hwnd_, &client);
  list_.window_parameters.width = client.right;
  list_.window_parameters.height = client.bottom;
  list_.create(hwnd_);
  if (list_.hwnd) {
    // The layout addresses children by control id, so the list and the toolbar must get theirs
    // before attach.
    SetWindowLongW(list_.hwnd, GWL_ID, list_id);
    SetWindowSubclass(list_.hwnd, &device_pane::list_procedure, 0, reinterpret_cast<DWORD_PTR>(this));
  }
  if (colors_) list_.set_color_table(colors_);
  float toolbar_height = 0;  // DIPs
  // The toolbar is optional: with no command site, or after any exception here, toolbar_ is null
  // and the list takes the whole pane.
  if (command_site_) {
    try {
      const WORD id = command_id(devices_toolbar_name);
      auto commands = command_site_->GetCommandList(id, true, 0);
      const auto bar = command_site_->CreateToolbarFromList(hwnd_, id, std::move(commands), toolbar_options);
      const auto control = bar->as_toolbar();
      control->set_margin(0.0f);
      toolbar_ = control->window();
    } catch (...) {
      toolbar_ = nullptr;
    }
  }
  if (toolbar_) {
    SetWindowLongW(toolbar_, GWL_ID, toolbar_id);
    RECT r{};
    GetWindowRect(toolbar_, &r);
    // The layout wants DIPs but the window rectangle is in pixels. At 144 DPI the scale is 1.5, so
    // a bar 60 pixels high gives 40 DIPs.
    const float scale = float(GetDpiForWindow(hwnd_)) / 96.0f;
    toolbar_height = float(r.bottom - r.top) / (scale > 0 ? scale : 1.0f);
  }
  layout_ = std::make_unique<detail::pane_layout>();
  layout_->attach(hwnd_, toolbar_ ? toolbar_id : 0, list_id, toolbar_height);
  if (refresh_) refresh_();
}

// WM_DESTROY reaches the pane before its children are destroyed, so the list window still exists
// and its subclass can be removed. Removing the client pairs with add_client in on_create.
void device_pane::on_destroy() {
  layout_.reset();
  if (list_.hwnd) RemoveWindowSubclass(list_.hwnd, &device_pane::list_procedure, 0);
  if (timer_running_) KillTimer(hwnd_, animation_timer);
  timer_running_ = false;
  resting_ = false;
  if (auto s = sessions(); s && client_) s->remove_client(client_);
}

// The registry is asked on every call and nothing is cached. The result is empty without a host or
// when nobody fills it in, so callers test it.
com_ptr<vuvurizo::IVuvurizoSessions> device_pane::sessions() const {
  com_ptr<vuvurizo::IVuvurizoSessions> s;
  if (auto* services = host_services())
    services->query_service(vuvurizo::vuvurizo_sessions_service, nullptr, &s);
  return s;
}

// Returns the port name reader's error code, or 0 for a null or virtual node. A node whose name is
// missing or yields no port number gets no row; one without a device instance throws
// no_property_error.
std::uint32_t device_pane::add_row(const node_ptr& node) {
  if (!node || node->find_property(ids::virtual_device)) return 0;
  auto* dev_inst = properties::as<device_properties::DevInst>(node->get_property(ids::dev_inst));
  if (!dev_inst) throw properties::no_property_error();
  std::optional<std::u16string> port_name;
  const std::uint32_t error = read_port_name_ ? read_port_name_(dev_inst->value, port_name) : 0;
  if (!port_name) return error;
  const std::optional<std::int32_t> number = port_number_from_name(*port_name);
  if (!number) return error;
  // Set before the row exists, so that row_markup finds the number as soon as the list asks for
  // the cell.
  node->set_property(ids::port_number, std::make_shared<properties::PortNumber>(*number));
  // A node that is already a row is refused by rows_, and the list must then not grow either, or
  // the two row counts would drift apart.
  if (rows_.push_back(node).second) {
    list_.add_row();
    list_.fit_column(0, true);
  }
  return error;
}

// A node that is not a row is ignored. The session is ended first, while the node still carries
// it; rows_ then shrinks before the list does, so a selection handler run by the list looks rows
// up in the new order.
void device_pane::remove_row(tree::device_tree_node* node) {
  auto& by_node = rows_.get<1>();
  auto found = by_node.find(node);
  if (found == by_node.end()) return;
  const node_ptr keep = *found;  // alive until the row is gone
  // The session ends; its document stays with what the device sent.
  if (node->find_property(ids::session_running))
    if (auto s = sessions()) s->end_removed_session(sessions::session_of_node(*node).get());
  rows_.get<1>().erase(node);
  // A node that leaves with its session stops its animation.
  drop_running(node);
  node->remove_property(ids::animation_frame);
  list_.remove_row();  // also brings the selection back into range
  // The selection now names another row (or none): the commands follow it.
  update_command_states();
}

// Works on the address alone, so the node need not be alive. resting_ is cleared with the last
// entry because update_row sets no timer while it is true.
void device_pane::drop_running(tree::device_tree_node* node) {
  std::erase(running_, node);
  if (running_.empty()) resting_ = false;
  if (running_.empty() && timer_running_) {
    if (hwnd_) KillTimer(hwnd_, animation_timer);
    timer_running_ = false;
  }
}

// Starts the node's animation, or ends it when removed is true. Repeating a start is harmless: the
// node is listed once in running_ and its frame property is simply replaced.
void device_pane::update_row(tree::device_tree_node* node, bool removed) {
  if (!node) return;
  // Only rows are touched: their nodes are alive while they are rows, other nodes may not be.
  const bool is_row = rows_.get<1>().find(node) != rows_.get<1>().end();
  if (removed) {
    drop_running(node);
    if (!is_row) return;
    node->remove_property(ids::animation_frame);
    list_.request_redraw();
    return;
  }
  // A node that is not (or no longer) a row would keep the timer running for ever.
  if (!is_row) return;
  if (std::find(running_.begin(), running_.end(), node) == running_.end()) running_.push_back(node);
  node->set_property(ids::animation_frame, std::make_shared<sessions::AnimationFrame>());
  // Only the first running node sets the timer; later ones share it. While the animation rests,
  // the paint requested below wakes it through list_procedure.
  if (running_.size() == 1 && !timer_running_ && !resting_ && hwnd_) {
    SetTimer(hwnd_, animation_timer, animation_period_ms, nullptr);
    timer_running_ = true;
  }
  list_.request_redraw();
}

bool device_pane::list_shown() const {
  if (!list_.hwnd || !IsWindowVisible(list_.hwnd)) return false;
  HWND top = GetAncestor(list_.hwnd, GA_ROOT);
  // A minimized window still counts as visible to IsWindowVisible, so the top-level window is
  // tested separately.
  if (top && IsIconic(top)) return false;
  // A window on another workspace is not shown by the display.
  DWORD cloaked = 0;
  // If the query fails the list counts as shown, which keeps the animation going instead of
  // freezing it.
  return !(SUCCEEDED(DwmGetWindowAttribute(list_.hwnd, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked);
}

// Every message is passed on; WM_PAINT is only observed. Clearing resting_ makes one paint restart
// the timer and later paints leave it alone.
LRESULT device_pane::list_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                    DWORD_PTR self) {
  // The list paints again once it is shown or restored: the animation wakes from its rest.
  auto* pane = reinterpret_cast<device_pane*>(self);
  if (message == WM_PAINT && pane->resting_ && !pane->running_.empty() && pane->hwnd_) {
    pane->resting_ = false;
    pane->timer_running_ = SetTimer(pane->hwnd_, animation_timer, animation_period_ms, nullptr) != 0;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

void device_pane::on_animation_timer(WPARAM id) {
  if (id != animation_timer) return;
  animation_state& a = animation_;
  // With first 0, last 3 and count 4, the plain mode shows 0, 1, 2, 3, 0. Ping-pong counts current
  // through 0, 1, 2 and flips direction at each 0: forward shows 0, 1, 2, backward 3, 2, 1, so
  // neither end frame is shown twice in a row.
  if (!a.ping_pong) {
    a.current = (a.current + 1) % a.count;
  } else {
    a.current = (a.current + 1) % (a.count - 1);
    if (a.current == 0) a.forward = !a.forward;
  }
  // Nobody sees the icons of a hidden or minimized list, or one on another workspace: the timer
  // rests until it paints again.
  if (!list_shown()) {
    KillTimer(hwnd_, animation_timer);
    timer_running_ = false;
    resting_ = true;
    return;
  }
  // The cells keep their texts: the overlays render the new frame at the next paint, which
  // covers the icons of the running rows only.
  icons_.show_frame(animation_frames, frame_icon());
  const auto& by_node = rows_.get<1>();
  const float scale_x = list_.scale_x, scale_y = list_.scale_y;
  const float left = -list_.horizontal_offset();
  // The strip to repaint spans the first cell padding plus one row height, shifted by the
  // horizontal scroll. Values stay in DIPs until the scale is applied below.
  const float right = left + list_.style().cell_padding[0] + list_.row_height();
  for (tree::device_tree_node* node : running_) {
    auto found = by_node.find(node);
    if (found == by_node.end()) continue;
    // The iterator of the by-node index is projected to the ordered index, and its distance from
    // the start is the row number.
    const auto row = static_cast<double>(rows_.project<0>(found) - rows_.begin());
    const double top = double(list_.row_height()) * row - list_.vertical_offset() + list_.header_height();
    // Rows scrolled wholly under the header or below the client area need no repaint.
    if (top + list_.row_height() <= list_.header_height() || top >= list_.client_height()) continue;
    // Rounding goes outward so that partly covered pixels are repainted: at scale 1.25, a top of
    // 21 and a bottom of 41 become 26.25 and 51.25, hence pixels 26 to 52.
    const RECT icon{LONG(std::floor(left * scale_x)), LONG(std::floor(top * scale_y)),
                    LONG(std::ceil(right * scale_x)), LONG(std::ceil((top + list_.row_height()) * scale_y))};
    InvalidateRect(list_.hwnd, &icon, FALSE);
  }
}

// Backward frames count down from last: last 3 and current 1 give index 2. An index outside
// animation_frames answers 0.
std::uint32_t device_pane::frame_icon() const noexcept {
  const animation_state& a = animation_;
  const int index = (!a.ping_pong || a.forward) ? a.first + a.current : a.last - a.current;
  if (index < 0 || std::size_t(index) >= animation_frames.size()) return 0;
  return animation_frames[std::size_t(index)];
}

// Null for a row past the end, which callers treat as no node.
device_pane::node_ptr device_pane::row_node(std::uint64_t row) const {
  if (row >= rows_.size()) return nullptr;
  return rows_[std::size_t(row)];
}

device_pane::node_ptr device_pane::selected_node() {
  if (!list_.selection) return nullptr;
  const long long row = list_.selection->first_selected();
  // The selection can name a row that was removed last.
  if (row < 0) return nullptr;
  return row_node(std::uint64_t(row));
}

// Answers 0 when there is no reader or no icon. Keys are cached by icon address, so nodes that
// share an icon share one key and objects_ gets it once.
markup_key_type device_pane::icon_key(tree::device_tree_node& node) {
  if (!read_icon_) return 0;
  raster_icon_ref ref = read_icon_(node);
  if (!ref.icon) return 0;
  if (auto it = icon_keys_.find(ref.icon); it != icon_keys_.end()) return it->second;
  const markup_key_type key = objects_.add(ref.icon);
  icon_keys_.emplace(ref.icon, key);
  // The markup names the icon by key for as long as the pane lives: keep its holder.
  if (ref.holder) icon_holders_.push_back(std::move(ref.holder));
  return key;
}

// records[i] belongs to column first + i. A missing property leaves its record as it came, and an
// exception empties only the cell being made.
bool device_pane::row_markup(std::uint64_t row, std::uint32_t first, lv::cell_text_record* records,
                             std::size_t count) {
  const node_ptr node = row_node(row);
  if (!node) return true;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t column = first + std::uint32_t(i);
    try {
      if (column == 0) {
        auto* number = properties::as<properties::PortNumber>(node->get_property(ids::port_number));
        if (!number) continue;
        std::u16string text = u"[[[r:" + decimal(icon_key(*node)) + u":";
        // With icon key 5 and port 3 the cell reads "[[[r:5: ]]] COM3"; while the node has an
        // animation frame, say icon 12, it reads "[[[r:5::12: ]]] COM3".
        if (node->find_property(ids::animation_frame)) text += u":" + decimal(frame_icon()) + u":";
        text += u" ]]] COM" + decimal(std::uint32_t(number->value));
        records[i].text = std::move(text);
      } else if (column == 1) {
        auto* name = properties::as<device_properties::FriendlyName>(node->get_property(ids::friendly_name));
        if (!name) continue;
        // Device-controlled text: never markup.
        records[i].text = vorn::escape_markup(name->name);
      }
    } catch (...) {
      records[i].text.clear();
    }
  }
  return true;
}

// Without a selection only the selected slot is cleared and the running slot keeps its last value.
// With one, both values go to the site in a single call.
void device_pane::update_command_states() {
  if (!command_site_) return;
  const auto& slots = command_state_slots();
  const node_ptr node = selected_node();
  if (!node) {
    command_site_->SetState(slots[device_selected_state], 0);
    return;
  }
  const bool running = node->find_property(ids::session_running) != nullptr;
  const std::pair<std::size_t, vorn::commands::state_value> values[] = {
      {slots[session_running_state], running ? 1 : 0}, {slots[device_selected_state], 1}};
  command_site_->SetStateValues(values);
}

void device_pane::start_session(const node_ptr& node) {
  if (auto* services = host_services()) vuvurizo::requests::publish_start_session(*services, node);
}

// stop_request has to come before close_session. The local session pointer is used for both calls.
void device_pane::stop_session(tree::device_tree_node& node) {
  auto session = sessions::session_of_node(node);
  session->stop_request();
  if (auto s = sessions()) s->close_session(session.get());
}

// True means the command is one of the three handled here, even when no row is selected or nothing
// could be done; false lets on_message pass it on.
bool device_pane::execute_command(WORD command) {
  const bool start = command == command_id(u"SessionStart");
  const bool stop = command == command_id(u"SessionStop");
  const bool edit = command == command_id(u"SessionEdit");
  if (!start && !stop && !edit) return false;
  const node_ptr node = selected_node();
  if (!node) return true;
  try {
    if (start) {
      start_session(node);
    } else if (stop) {
      stop_session(*node);
    } else if (auto* services = host_services()) {
      auto session = sessions::session_of_node(*node);
      vuvurizo::requests::publish_edit_session(*services, session.get());
    }
  } catch (const properties::no_property_error&) {
    // A stale command state after a removal: the node has no session, nothing to do.
  }
  return true;
}

// Acts only when bits 1 and 8 of kind are both set: 9 activates, 1 or 8 alone does not. A node
// with a session gets that session's window activated, any other node starts one. The list handler
// in on_create drops the returned value.
std::int32_t device_pane::on_row_activated(std::uint64_t row, std::int32_t kind) {
  if ((kind & 9) != 9) return kind & 9;
  const node_ptr node = row_node(row);
  if (!node) return 0;
  if (auto* mark = properties::as<sessions::SessionRunning>(node->get_property(ids::session_running));
      mark && mark->session) {
    com_ptr<vuvurizo::ISessionWindow> window;
    mark->session->QueryInterface(vuvurizo::ISessionWindow::iid, window.put_void());
    if (window)
      if (auto frames = from_host<IChildFrameSite>()) frames->activate_child_frame(window->document_window());
  } else {
    start_session(node);
  }
  return 0;
}

// Enter asks for SessionStart, through the command site when there is one and directly otherwise.
// True marks the key as used.
bool device_pane::on_key(const lv::key_message& key) {
  if (key.wparam != VK_RETURN) return false;
  if (command_site_)
    command_site_->ExecuteCommand(command_id(u"SessionStart"));
  else
    execute_command(command_id(u"SessionStart"));
  return true;
}

// The middle of the selected row in list client pixels, or the list's corner when no row is
// selected. Row 2 with height 20, header 24 and no scrolling gives 40 + 24 + 10 = 74 DIPs from the
// top, before scaling.
POINT device_pane::keyboard_menu_point() const {
  const long long row = list_.selection ? list_.selection->first_selected() : -1;
  if (row < 0 || std::uint64_t(row) >= rows_.size()) return {0, 0};
  const double top = double(list_.row_height()) * double(row) - list_.vertical_offset() +
                     list_.header_height() + list_.row_height() / 2.0;
  return {LONG(list_.client_width() / 2.0f * list_.scale_x), LONG(top * list_.scale_y)};
}

void device_pane::on_context_menu(POINT point) {
  if (!selected_node() || !command_site_) return;
  // WM_CONTEXTMENU carries -1 for both coordinates when the keyboard opened the menu. The
  // replacement point is list-relative and has to become a screen point like the one a mouse click
  // delivers.
  if (point.x == -1) {
    point = keyboard_menu_point();
    if (list_.hwnd) ClientToScreen(list_.hwnd, &point);
  }
  if (auto menu = command_site_->GetVisList(command_id(devices_menu_name)))
    command_site_->ShowContextMenu(menu, point.x, point.y, 0, 0);
}

}  // namespace valdrin
