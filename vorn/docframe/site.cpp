/*
 * Runs the docking host window: it keeps the frame tree, the clients and four auto-hide bars, and
 * turns changes to them into window positions and painted elements. Operations such as
 * attach_client or set_auto_hide change the records first and then call relayout_and_redraw, which
 * moves windows in one batch and rebuilds the visuals. Focus messages lead to activation, which
 * updates the active client, the recency list and the selected tab. Clients are raw pointers owned
 * through all_, while frames are shared; a local `keep` holds a frame that an operation may drop
 * from the tree. The closing flag makes operations on a dying client return early.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <variant>

#include "platform/base/display_units.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/docframe/floating_frame.hpp"
#include "vorn/docframe/site_impl.hpp"
#include "vorn/docframe/window_list.hpp"

namespace vorn::docframe::impl {

using vorn::details::event_result;
using vorn::details::event_result_t;
using vorn::windows::impl::message_record;

namespace {

// The leading '#' marks a frame as disposable: detach, dock_back and set_client_visible drop such
// a frame once it has no visible client. A caller's own name that starts with '#' is treated the
// same way.
bool is_generated(const child_frame_t& f) { return !f.name.empty() && f.name.front() == u'#'; }

// The handle is tested first because a client window can be destroyed by its owner while the
// client still refers to it.
void hide_window(HWND w) {
  if (w && IsWindow(w)) ShowWindow(w, SW_HIDE);
}

// A client window paints only its own part: the flyout slides over its siblings.
void clip_siblings(HWND w) {
  if (w && IsWindow(w))
    SetWindowLongPtrW(w, GWL_STYLE, GetWindowLongPtrW(w, GWL_STYLE) | LONG_PTR(WS_CLIPSIBLINGS));
}

}  // namespace

// The bits of the result serve directly as the flags of site::update.
void host_window::apply(event_result r) { owner_.update(r.bits()); }

std::u16string site::generated_frame_name() {
  // The counter is shared by all hosts in the process and raised before use, so the first name is
  // "#1" and two hosts do not generate the same one.
  static std::atomic<std::uint64_t> counter{0};
  const std::string digits = std::to_string(++counter);
  std::u16string name(1, u'#');
  name.append(digits.begin(), digits.end());
  return name;
}

site::site(HWND parent) : window_(*this) {
  register_frame_component_type();  // the settings loaded from now on keep the host's layouts
  // Frames reach the host only through this context. The callbacks capture `this`, so none may be
  // called after the site is gone.
  context_.internal = this;
  context_.request_layout = [this] { relayout_and_redraw(); };
  context_.update_host = [this](std::uint32_t flags) { return update(flags); };
  context_.document_frame_count = [this] { return get_document_frame_count(); };
  context_.measure_text = [this](client_t& c, float box) { return measure_title(c, box); };
  context_.capture = &window_.drag;
  context_.float_frame = [this](child_frame_t& f) { float_frame(&f); };
  context_.show_window_list = [](child_frame_t& f, const rect_f_anchor& a) { return show_window_list(f, a); };
  auto main = make_frame(u"main", frame_type_document | frame_type_tool);
  auto def = make_frame(u"default", frame_type_tool);
  // The root is a split with two children from the start; take_out_of_tree and self_check rely on
  // that.
  root_ = std::make_shared<node_frame_t>(&context_, nullptr, def, main, true);
  // The map holds weak references, so the tree and not this table keeps the frames alive.
  frames_by_name_[u"main"] = main;
  frames_by_name_[u"default"] = def;

  RECT parent_client{};
  GetClientRect(parent, &parent_client);
  client_size_ = {parent_client.right - parent_client.left, parent_client.bottom - parent_client.top};
  window_.class_parameters.class_name = u"QVX.DOCFRAME.SITE.v1.0";
  window_.class_parameters.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  window_.class_parameters.cursor = LoadCursorW(nullptr, IDC_ARROW);
  window_.window_parameters.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  window_.window_parameters.width = client_size_.cx;
  window_.window_parameters.height = client_size_.cy;
  window_.add_message_table([this] {
    auto table = window_.mouse_table();
    table.push_back({WM_CREATE, [this](message_record& m) {
                       // Set here and not only after create, because the metrics below need the
                       // window's DPI while creation is still running.
                       context_.host_window = m.window;
                       compute_metrics_for_window();
                       create_text_formats();
                       // The starting size is 300 units turned into pixels: at a scale of 1.5 it
                       // becomes 450.
                       for (auto& bar : bars_) bar.flyout_size = std::int32_t(300 * context_.dpi_scale);
                       return false;
                     }});
    table.push_back({WM_SIZE, [this](message_record& m) {
                       client_size_ = {LOWORD(m.lparam), HIWORD(m.lparam)};
                       relayout(false);
                       return false;
                     }});
    table.push_back({WM_PAINT, [this](message_record&) {
                       window_.paint_elements(window_.factories.d2d_factory.get(),
                                              window_.factories.dwrite_factory.get(),
                                              context_.colors->background);
                       return true;
                     }});
    table.push_back({WM_ERASEBKGND, [](message_record& m) {
                       // A result of 1 tells Windows that the background is done, so nothing is
                       // erased before WM_PAINT covers the area.
                       m.result = 1;
                       return true;
                     }});
    table.push_back({WM_DPICHANGED_BEFOREPARENT, [this](message_record&) {
                       // The order matters: the metrics take the new scale, the text formats are
                       // made after them, and update(4) then lays out with both.
                       window_.discard_render_target();
                       compute_metrics_for_window();
                       create_text_formats();
                       update(4);
                       return true;
                     }});
    table.push_back({QVXWM_FOCUSPATH, [this](message_record& m) {
                       on_focus_path(m.wparam, m.lparam);
                       return true;
                     }});
    table.push_back({QVXWM_FOCUSLEAFCHANGE, [this](message_record& m) {
                       on_focus_leaf_change(m.wparam);
                       return true;
                     }});
    return table;
  }());
  window_.create(parent);
  context_.host_window = window_.hwnd;
  relayout(true);
}

site::~site() {
  // Everything that may refer to frames or clients goes first: the drag, the flyout, the switcher,
  // the guides and the windows. Only then are the tree and the clients taken apart.
  end_frame_drag();
  flyout_.reset();
  switcher_.reset();
  for (auto& g : edge_guides_) g.reset();
  frame_guide_.reset();
  if (highlight_ && IsWindow(highlight_)) DestroyWindow(highlight_);
  if (window_.hwnd) DestroyWindow(window_.hwnd);
  // The tree goes first: its leaves list clients that are deleted below.
  root_->for_each_leaf([](child_frame_t& f) {
    f.clients.clear();
    f.visible_clients.clear();
  });
  root_.reset();
  // Both lists link the client objects themselves, so a client must be out of order_ and all_
  // before it is deleted. The loop below therefore pops each one first.
  order_.clear();
  while (!all_.empty()) {
    client_t* c = &all_.front();
    all_.pop_front();
    delete c;
  }
  context_.events = {};
}

HRESULT site::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == ISite::iid) {
    *object = static_cast<ISite*>(this);
    // The caller gets its own reference and must release it. For an unknown interface the out
    // pointer is set to null instead.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG site::AddRef() { return ++references_; }

ULONG site::Release() {
  // The count is copied to a local because references_ no longer exists after `delete this`.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

vorn::com::details::com_ptr<ISite> create_site_object(HWND parent) {
  return vorn::com::details::com_ptr<ISite>(new site(parent));
}

// ---- metrics and geometry ----

void site::compute_metrics_for_window() {
  // Before the window exists there is no DPI to ask for; the 0 is then replaced by the default.
  UINT dpi = context_.host_window ? GetDpiForWindow(context_.host_window) : 0;
  if (dpi == 0) dpi = tess::default_dpi;
  context_.dpi_scale = tess::scale_of(dpi);
  window_.scale_x = window_.scale_y = context_.dpi_scale;
  const float caption_size = 12.0f;  // the system message font's size in DIPs
  context_.metrics =
      compute_metrics(caption_size, GetSystemMetricsForDpi(SM_CXSMICON, dpi), context_.dpi_scale);
}

std::uint32_t site::get_icon_size() { return std::uint32_t(context_.metrics.icon_size * context_.dpi_scale); }

void site::refresh_metrics() {
  // Colors pinned by set_dark win over the current ones, so a refresh does not undo that choice.
  context_.colors = fixed_colors_ ? fixed_colors_ : &current_frame_colors();
  window_.discard_render_target();
  compute_metrics_for_window();
  create_text_formats();
  relayout(true);
}

void site::invalidate_rect(const rect_f& r) {
  const float s = context_.dpi_scale;
  RECT px{LONG(r.left * s), LONG(r.top * s), LONG(r.right * s), LONG(r.bottom * s)};
  InvalidateRect(window_.hwnd, &px, FALSE);
}

RECT site::to_pixels(const rect_f& r) {
  const float s = context_.dpi_scale;
  // Rounds outwards so that partly covered pixels are included: at a scale of 1.25, left 3 becomes
  // 3.75 and then 3, while right 5 becomes 6.25 and then 7.
  return RECT{LONG(std::trunc(r.left * s)), LONG(std::trunc(r.top * s)), LONG(std::ceil(r.right * s)),
              LONG(std::ceil(r.bottom * s))};
}

void site::enable_layout(bool enable) {
  layout_suspended_ = !enable;
  // Many requests during a suspension lead to one layout here, and none is run if nobody asked.
  // The exchange clears the mark before the layout starts.
  if (enable && std::exchange(layout_pending_, false)) relayout_and_redraw();
}

// Lays out everything from the client size: the bars take their strips, the tree gets what is
// left, and the visuals are rebuilt last. While suspended it only notes that a layout is due.
void site::relayout(bool force) {
  if (layout_suspended_) {
    layout_pending_ = true;
    return;
  }
  if (!window_.hwnd) return;
  hide_flyout();
  ++layout_passes_;
  // Window moves are collected in this batch and take effect together at EndDeferWindowPos. The
  // handle can be null if the call fails, hence the tests before it is ended.
  context_.positioning_batch = BeginDeferWindowPos(positioning_hint_);
  const float s = context_.dpi_scale;
  rect_f area{0, 0, float(client_size_.cx) / s, float(client_size_.cy) / s};
  window_.forget_elements();
  window_.reset_root({area.left, area.top, area.right, area.bottom});
  // A window without any area is not laid out, but the batch is still ended and its pointer
  // cleared, so that no later code meets a stale handle.
  if (client_size_.cx == 0 && client_size_.cy == 0) {
    if (context_.positioning_batch) EndDeferWindowPos(context_.positioning_batch);
    context_.positioning_batch = nullptr;
    return;
  }
  // `area` is shrunk in place by the bars, so the two lines after this must follow it. dock_area_
  // keeps the rest in pixels for the flyout.
  layout_bars(area);
  dock_area_ = {area.left * s, area.top * s, area.right * s, area.bottom * s};
  const int placed = root_->place(area, force);
  // The number of windows placed sizes the next batch; it is kept at 1 or more.
  positioning_hint_ = std::max(placed, 1);
  if (context_.positioning_batch) EndDeferWindowPos(context_.positioning_batch);
  context_.positioning_batch = nullptr;
  build_visuals();
}

void site::relayout_and_redraw() {
  if (layout_suspended_) {
    layout_pending_ = true;
    return;
  }
  relayout(false);
  if (window_.hwnd)
    RedrawWindow(window_.hwnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_NOERASE);
}

// One branch runs, the strongest first: 4 lays out and redraws, 1 rebuilds the visuals without
// moving windows, 8 only repaints. Flags of 9, for example, take the branch for 1, which repaints
// too.
int site::update(std::uint32_t flags) {
  if (flags & 4) {
    relayout_and_redraw();
  } else if (flags & 1) {
    window_.forget_elements();
    const float s = context_.dpi_scale;
    window_.reset_root({0, 0, float(client_size_.cx) / s, float(client_size_.cy) / s});
    build_visuals();
    if (window_.hwnd) InvalidateRect(window_.hwnd, nullptr, FALSE);
  } else if (flags & 8) {
    if (window_.hwnd) InvalidateRect(window_.hwnd, nullptr, FALSE);
  }
  return 0;
}

void site::set_dark(bool dark) {
  // Remembered as well as applied, so that a later refresh_metrics keeps it.
  fixed_colors_ = dark ? &dark_frame_colors() : &light_frame_colors();
  context_.colors = fixed_colors_;
  update(1);
}

void site::clear_visuals(bool clear) {
  if (!clear) return;
  window_.forget_elements();
  window_.reset_root({0, 0, 0, 0});
}

// ---- frames ----

std::shared_ptr<child_frame_t> site::make_frame(std::u16string name, std::uint32_t type) {
  return std::make_shared<child_frame_t>(&context_, nullptr, std::move(name), type);
}

// The new frame is not in the tree yet; the caller has to dock it. The bool says that the frame
// was created by this call.
std::pair<frame_ref, bool> site::create_document_frame(std::uint32_t type) {
  return {make_frame(generated_frame_name(), type), true};
}

std::pair<frame_ref, bool> site::get_or_create_frame(std::u16string name, std::uint32_t type,
                                                     bool exclusive) {
  // A taken name gives the existing frame, or null when the caller asked for exclusive use. A new
  // frame has no parent yet, so find_frame does not return it until it is docked.
  if (frame_ref found = find_frame(name)) return {exclusive ? nullptr : found, false};
  return {make_frame(std::move(name), type), true};
}

frame_ref site::find_frame(std::u16string_view name) {
  if (!root_) return nullptr;
  const std::u16string key(name);
  // A cached entry counts only while the frame lives, still has this name and is still in the
  // tree. Otherwise the tree is searched and the entry is renewed or erased.
  if (auto it = frames_by_name_.find(key); it != frames_by_name_.end())
    if (auto f = it->second.lock(); f && f->name == name && f->parent) return f;
  child_frame_t* f = root_->find_by_name(name);
  if (!f) {
    frames_by_name_.erase(key);
    return nullptr;
  }
  auto shared = f->shared_from_this();
  frames_by_name_[key] = shared;
  return shared;
}

std::uint32_t site::get_document_frame_count() {
  std::uint32_t count = 0;
  if (root_)
    root_->for_each_leaf([&](child_frame_t& f) {
      // Floating and auto-hidden document frames are not counted.
      if (f.is_document_frame() && f.state == frame_state_t::docked) ++count;
    });
  return count;
}

void site::take_out_of_tree(child_frame_t* frame) {
  node_frame_t* parent = frame->parent;
  if (!parent) return;
  if (parent != root_.get()) {
    parent->remove_child(frame);
    return;
  }
  auto old_root = root_;  // holds the removed frame until the new root stands
  std::shared_ptr<frame_t> remaining = parent->remove_child(frame);
  // The root must stay a split with two children. If what remains is a split, it becomes the root.
  // If it is a single leaf, a generated frame fills the other side: taking "default" out of
  // {default, main} leaves {main, #n}.
  if (auto split = std::dynamic_pointer_cast<node_frame_t>(remaining)) {
    root_ = split;
  } else {
    auto filler = make_frame(generated_frame_name(), frame->frame_type);
    root_ = std::make_shared<node_frame_t>(&context_, nullptr, remaining, filler, true);
  }
}

// Sides 0 and 2 make a horizontal split, 1 and 3 the other kind; 0 and 1 put the frame first. Side
// 2 thus gives a horizontal split of {target, frame}. Without a target the frame is docked against
// the whole tree.
void site::dock_frame_to(const std::shared_ptr<child_frame_t>& frame,
                         const std::shared_ptr<child_frame_t>& target, int side) {
  if (!frame || frame == target || side < 0 || side > 3) return;
  if (target && !target->parent) return;  // a target outside the tree
  auto keep = frame;
  take_out_of_tree(frame.get());
  const bool horizontal = side == 0 || side == 2;
  const bool first = side == 0 || side == 1;
  if (target) {
    // Read only now, because taking the frame out can give the target another parent, and before
    // the new split takes the target as its child.
    node_frame_t* parent = target->parent;
    auto split =
        std::make_shared<node_frame_t>(&context_, nullptr, first ? std::shared_ptr<frame_t>(frame) : target,
                                       first ? std::shared_ptr<frame_t>(target) : frame, horizontal);
    parent->replace_child(target.get(), split);
  } else {
    // The old root becomes one child of the new one, so the frame lies along an outer edge of the
    // host.
    std::shared_ptr<frame_t> old_root = root_;
    root_ =
        std::make_shared<node_frame_t>(&context_, nullptr, first ? std::shared_ptr<frame_t>(frame) : old_root,
                                       first ? old_root : std::shared_ptr<frame_t>(frame), horizontal);
  }
  relayout(false);
}

void site::remove_frame(child_frame_t* frame) {
  if (!frame) return;
  // Leaving the tree may drop the last other reference; this one keeps the frame valid to the end
  // of the method.
  auto keep = frame->shared_from_this();
  if (frame->is_floating()) {
    frame->state = frame_state_t::docked;
    frame->mark_changed();
    if (client_t* c = frame->active()) ShowWindow(c->client_window, SW_SHOWNA);
  }
  remove_from_bars(frame);
  take_out_of_tree(frame);
  relayout_and_redraw();
}

void site::drop_generated_frame(child_frame_t* frame) {
  auto keep = frame->shared_from_this();
  // Hidden clients must not keep a frame that leaves the tree: they go home, or to the
  // default frames.
  const std::vector<client_t*> rest = frame->clients;
  // Runs over a copy, since remove_client edits the frame's own list.
  for (client_t* c : rest) {
    frame->remove_client(c);
    std::shared_ptr<child_frame_t> home = c->home_frame.lock();
    // A home counts only if it still lives, is not the frame being dropped and is still in the
    // tree. Otherwise kind 0 goes to "main" and the other kinds go to "default".
    if (!home || home.get() == frame || !home->parent) {
      home = std::static_pointer_cast<child_frame_t>(find_frame(c->kind == 0 ? u"main" : u"default"));
    }
    if (home) {
      // The client is added only to the list of all clients and not to the visible ones, because
      // those left here are hidden.
      home->clients.push_back(c);
      c->frame = home.get();
    }
  }
  remove_frame(frame);
}

// ---- clients ----

client_base* site::create_client(std::u16string name, std::u16string title, std::u16string tooltip,
                                 HWND window, icon_source icon, int kind, bool visible) {
  // Tested before the allocation, so a missing icon leaves no half-registered client behind.
  if (icon.empty()) throw std::bad_variant_access();
  // A window belongs to at most one client; a second request for it gets null.
  if (window && clients_by_window_.count(window)) return nullptr;
  auto* c = new client_t(&context_, std::move(name), std::move(title), std::move(tooltip), window,
                         std::move(icon), kind);
  c->visible = visible;
  c->make_icon_bitmap(window_.factories.wic_factory.get());
  // all_ keeps creation order and owns the client, while order_ keeps recency, with a new client
  // in front. The client is later freed by destroy_client, close_clients or the destructor.
  all_.push_back(*c);
  order_.push_front(*c);
  if (window) clients_by_window_[window] = c;
  clip_siblings(window);
  return c;
}

client_t* site::client_of_window(HWND window) {
  // Climbs the parents, so focus in a control deep inside a client window still finds that client.
  // client_from_window, by contrast, wants the exact window.
  for (HWND w = window; w; w = GetParent(w))
    if (auto it = clients_by_window_.find(w); it != clients_by_window_.end()) return it->second;
  return nullptr;
}

client_base* site::client_from_window(HWND window) {
  auto it = clients_by_window_.find(window);
  return it == clients_by_window_.end() ? nullptr : it->second;
}

client_base* site::find_client(std::u16string_view name) {
  for (client_t& c : all_)
    if (c.name == name && !c.closing) return &c;
  return nullptr;
}

std::uint64_t site::count_clients(int kind) {
  return std::uint64_t(
      std::count_if(all_.begin(), all_.end(), [&](const client_t& c) { return c.kind == kind; }));
}

std::vector<client_base*> site::get_clients() {
  std::vector<client_base*> out;
  for (client_t& c : all_) out.push_back(&c);
  return out;
}

std::vector<client_base*> site::get_clients_of_kind(int kind) {
  std::vector<client_base*> out;
  for (client_t& c : all_)
    if (c.kind == kind) out.push_back(&c);
  return out;
}

// The most recently activated client comes first, the reverse end from where get_clients puts a
// new one.
std::vector<client_base*> site::recency() const {
  std::vector<client_base*> out;
  for (const client_t& c : order_) out.push_back(const_cast<client_t*>(&c));
  return out;
}

// Takes the client out of its frame without asking for the final layout, which is left to the
// callers. A generated frame with no visible client left is dropped too.
void site::detach(client_t* client) {
  child_frame_t* frame = client->frame;
  if (!frame) return;
  auto keep = frame->shared_from_this();
  // Brings the whole frame back from its bar, even if other clients stay in it. This has to happen
  // while the frame still has the client.
  if (frame->is_auto_hidden()) set_auto_hide(frame, false);
  frame->remove_client(client);
  hide_window(client->client_window);
  if (is_generated(*frame) && frame->visible_clients.empty() && frame->parent) drop_generated_frame(frame);
}

void site::attach_client(client_t* client, child_frame_t* frame, int index) {
  if (!client || client->closing || !frame) return;
  // The detach below may drop this very frame from the tree when the client already sits in it, so
  // the frame is held first.
  auto keep = frame->shared_from_this();
  detach(client);
  frame->insert_client(client, index);
  relayout_and_redraw();
}

void site::detach_client(client_t* client) {
  if (!client || client->closing) return;
  detach(client);
  relayout_and_redraw();
}

void site::unlink(client_t* client) {
  // The test allows a second call for the same client, which then changes nothing. all_ is left
  // alone, since it decides when the client is deleted.
  if (client->order_hook::is_linked()) order_.erase(order_.iterator_to(*client));
  if (client->client_window) clients_by_window_.erase(client->client_window);
}

void site::destroy_client(client_t* client) {
  if (!client || client->closing) return;
  // The drag, the flyout and the switcher may still refer to the client, so they let go of it
  // before anything is taken apart.
  end_frame_drag();
  hide_flyout();
  if (switcher_) switcher_->drop_client(client);
  // Set before any further call, so that code reached from detach or an event handler cannot start
  // destroying the same client again.
  client->closing = true;
  // Moved out because the listeners run at the very end, when the client is already deleted.
  auto listeners = std::move(client->destroy_listeners);
  std::shared_ptr<child_frame_t> former = client->frame ? client->frame->shared_from_this() : nullptr;
  const int kind = client->kind;
  detach(client);
  unlink(client);
  const bool was_active = active_ == client;
  if (was_active) {
    // Fired while the object still exists, so a handler can read it; active_ is cleared only
    // afterwards.
    context_.events.client_activation.fire(client, false);
    active_ = nullptr;
  }
  all_.erase(all_.iterator_to(*client));
  delete client;
  relayout_and_redraw();
  if (was_active) {
    // Focus goes to the tab now active in the same frame. If the frame left the tree or is empty,
    // the first visible client of the same kind decides: its frame's active tab gets focus unless
    // that frame floats, and no further client is tried.
    if (former && former->parent && former->active()) {
      focus_client(former->active());
    } else {
      for (client_t& c : all_)
        if (c.kind == kind && c.visible) {
          if (c.frame && c.frame->active() && !c.frame->is_floating()) focus_client(c.frame->active());
          break;
        }
    }
  }
  // Called last, when the lists and the focus are settled and a listener may change the host
  // again.
  for (auto& listener : listeners)
    if (listener) listener();
}

void site::close_clients(int kind) {
  hide_flyout();
  std::vector<client_t*> snapshot;
  for (client_t& c : all_)
    if (c.kind == kind && !c.closing) snapshot.push_back(&c);
  // All of them are marked before the first one is closed. WM_CLOSE below runs foreign code, and
  // destroy_client ignores marked clients, so the pointers in the snapshot stay valid.
  for (client_t* c : snapshot) c->closing = true;
  for (client_t* c : snapshot) {
    if (active_ == c) active_ = nullptr;
    unlink(c);
    detach(c);
    if (HWND w = c->client_window; w && IsWindow(w)) {
      // The window gets the chance to close by itself; SendMessageW returns when it has handled
      // the message. If it is still there, it is destroyed.
      SendMessageW(w, WM_CLOSE, 0, 0);
      if (IsWindow(w)) DestroyWindow(w);
    }
    auto listeners = std::move(c->destroy_listeners);
    all_.erase(all_.iterator_to(*c));
    delete c;
    for (auto& listener : listeners)
      if (listener) listener();
  }
  relayout_and_redraw();
}

void site::hide_clients(int kind) {
  hide_flyout();
  for (client_t& c : all_)
    if (c.kind == kind) {
      c.visible = false;
      hide_window(c.client_window);
    }
  // The flags of all clients are changed first, so one pass over the tree is enough to rebuild the
  // visible lists.
  root_->refresh_visible();
  root_->for_each_leaf([](child_frame_t& f) { f.mark_changed(); });
  relayout_and_redraw();
}

void site::set_client_visible(client_t* client, bool visible) {
  if (!client || client->closing) return;
  child_frame_t* frame = client->frame;
  std::shared_ptr<child_frame_t> keep = frame ? frame->shared_from_this() : nullptr;
  // Done before the test for an unchanged flag, so asking again for a client that is already
  // visible still slides it out.
  if (visible && frame && frame->is_auto_hidden()) show_auto_hidden(client);
  // An auto-hidden frame whose last visible client goes away returns from its bar to the docked
  // state first; "main" is left as it is.
  if (!visible && frame && frame->visible_clients.size() == 1 && frame->visible_clients[0] == client &&
      frame->name != u"main" && frame->is_auto_hidden())
    set_auto_hide(frame, false);
  if (client->visible == visible) return;
  client->visible = visible;
  if (frame) {
    if (visible) {
      client_t* was_active = frame->active();
      frame->refresh_visible();
      if (was_active) {
        // The index is looked up again because the visible list has grown. If {A, C} becomes {A,
        // B, C}, the active C moves from 1 to 2. The new client's window stays hidden behind the
        // active tab.
        frame->active_client = frame->index_of(was_active);
        hide_window(client->client_window);
      } else {
        // Nothing was active, so the frame had no tab to keep and its first one is selected.
        frame->select_client(0);
      }
      frame->mark_changed();
      refresh_floating(*frame);  // a floating frame's window shows again
    } else {
      hide_window(client->client_window);
      frame->hide_client(client);
      if (is_generated(*frame) && frame->visible_clients.empty() && frame->parent)
        drop_generated_frame(frame);
    }
  }
  relayout_and_redraw();
}

// An empty optional leaves that text as it is, while an empty string replaces it. set_client_title
// uses this to keep the tooltip.
void site::set_client_texts(client_t* client, std::optional<std::u16string> title,
                            std::optional<std::u16string> tooltip) {
  if (!client || client->closing) return;
  if (title) client->title = std::move(*title);
  if (tooltip) {
    client->tooltip = std::move(*tooltip);
    update(1);
  }
  if (client->frame) client->frame->mark_changed();
  relayout_and_redraw();
}

void site::set_client_title_and_tooltip(client_t* client, std::u16string_view title,
                                        std::u16string_view tooltip) {
  set_client_texts(client, std::u16string(title), std::u16string(tooltip));
}

void site::set_client_title(client_t* client, std::u16string_view title) {
  set_client_texts(client, std::u16string(title), std::nullopt);
}

void site::replace_client_window(client_t* client, HWND window) {
  if (!client || client->closing || window == client->client_window) return;
  // Refused before anything changes, so that the window map keeps one client for each window.
  if (window && clients_by_window_.count(window)) return;  // owned by another client
  HWND old = client->client_window;
  if (old) clients_by_window_.erase(old);
  if (child_frame_t* frame = client->frame; frame && old && IsWindow(old)) {
    frame->mark_changed();
    RECT r{};
    GetWindowRect(old, &r);
    HWND parent = GetParent(old);
    // The old rectangle is in screen coordinates, but a child window is placed relative to its
    // parent. The 2 converts both corners of the RECT.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    const bool was_active = frame->active() == client;
    if (was_active) hide_window(old);
    client->client_window = window;
    // Forgets the last recorded placing, which belonged to the old window.
    client->placed.reset();
    if (window) {
      SetParent(window, parent);
      SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOACTIVATE | SWP_NOZORDER);
      if (was_active) ShowWindow(window, SW_SHOWNA);
    }
  } else {
    client->client_window = window;
    client->placed.reset();
  }
  if (window) clients_by_window_[window] = client;
  clip_siblings(window);
}

int site::set_client_icon_hash(client_t* client, std::uint32_t hash) {
  if (!client || client->closing) return 0;
  client->icon = icon_source::from_hash(hash);
  client->make_icon_bitmap(nullptr);
  window_.discard_render_target();
  return update(4);
}

int site::set_client_icon_handle(client_t* client, HICON icon) {
  if (!client || client->closing) return 0;
  // The bitmap is made from the new icon before the layout runs, and the render target is
  // discarded in between so that it is set up afresh.
  client->icon = icon_source::from_handle(icon);
  client->make_icon_bitmap(window_.factories.wic_factory.get());
  window_.discard_render_target();
  return update(4);
}

// ---- floating and auto-hide ----

void site::float_frame(child_frame_t* frame) {
  if (frame->state == frame_state_t::floating) return;
  auto keep = frame->shared_from_this();
  // The frame leaves its bar but not the tree, so its place is still there when it is docked back.
  remove_from_bars(frame);
  frame->state = frame_state_t::floating;
  frame->mark_changed();
  open_floating_window(frame);
  relayout_and_redraw();
}

void site::open_floating_window(child_frame_t* frame) {
  frame->window = {new floating_window(*this, *frame), [](floating_window* w) { delete w; }};
  // The window is stored in the frame before it is opened, so code reached from open can already
  // find it there.
  frame->window->open();
}

void site::dock_back(child_frame_t* frame, bool skip_home_return) {
  auto keep = frame->shared_from_this();
  // The position can be read only while the floating window still exists; it is reset a few lines
  // down.
  if (frame->window) frame->window->save_position();
  // Windows destroys child windows together with their parent, so the client windows must be back
  // in the host before the floating window goes.
  for (client_t* c : frame->clients)
    if (c->client_window && IsWindow(c->client_window)) SetParent(c->client_window, window_.hwnd);
  frame->mark_changed();
  frame->state = frame_state_t::docked;
  frame->window.reset();
  bool relayout_requested = true;
  if (!skip_home_return && is_generated(*frame)) {
    if (frame->clients.empty()) {
      relayout_requested = false;
    } else if (frame->clients.size() == 1) {
      // A generated frame with one client was usually torn off elsewhere, so the client returns to
      // its home if that is still in the tree. attach_client then also does the layout.
      client_t* c = frame->clients.front();
      if (auto home = c->home_frame.lock(); home && home.get() != frame && home->parent) {
        // The index is saved before the home fields are cleared. They serve for one return only,
        // and clearing them comes before attach_client runs.
        const int index = c->home_index;
        c->home_frame.reset();
        c->home_index = -1;
        attach_client(c, home.get(), index);
        if (index >= 0) home->select_client(index);
        relayout_requested = false;
      }
    }
  }
  // By now the client may have gone home; a generated frame without visible clients has no further
  // use in the tree.
  if (frame->parent && is_generated(*frame) && frame->visible_clients.empty()) drop_generated_frame(frame);
  if (relayout_requested) relayout_and_redraw();
  if (client_t* c = frame->active();
      c && !frame->is_hidden() && c->client_window && IsWindow(c->client_window))
    ShowWindow(c->client_window, SW_SHOWNA);
}

// If the client owns its frame, the whole frame floats or docks back. Otherwise the client is torn
// off into a new generated frame, which then floats.
void site::toggle_floating(client_t* client) {
  if (!client || client->closing || !client->frame) return;
  child_frame_t* frame = client->frame;
  auto keep = frame->shared_from_this();
  if (client->owns_frame()) {
    if (frame->is_floating())
      dock_back(frame, false);
    else
      float_frame(frame);
  } else {
    // An earlier home that still exists is kept when the client is torn from a document frame;
    // otherwise the present frame becomes the home. The index always comes from the present frame
    // and is taken before the client leaves it.
    if (client->home_frame.expired() || !frame->is_document_frame()) client->home_frame = keep;
    client->home_index = frame->index_of(client);
    auto torn = make_frame(generated_frame_name(),
                           client->kind == 1 ? frame_type_tool : frame_type_tool | frame_type_document);
    // The new frame is docked beside the old one first, which gives it a place in the tree to come
    // back to.
    if (frame->parent) dock_frame_to(torn, keep, 2);
    frame->remove_client(client);
    torn->insert_client(client, -1);
    float_frame(torn.get());
  }
  relayout_and_redraw();
}

int site::choose_auto_hide_side(const child_frame_t& frame) {
  auto main = std::static_pointer_cast<child_frame_t>(find_frame(u"main"));
  if (!main) return 0;
  const rect_f& f = frame.frame_rect;
  const rect_f& m = main->frame_rect;
  // Picks the side on which the frame lies clear of "main"; touching edges do not count. With
  // "main" from 200 to 800 across, a frame ending at 190 gives 0 and one starting at 810 gives 2,
  // unless it lies fully above. Whatever is left gives 3.
  if (f.right < m.left) return 0;
  if (f.bottom < m.top) return 1;
  if (f.left > m.right) return 2;
  return 3;
}

void site::remove_from_bars(const child_frame_t* frame) {
  for (auto& bar : bars_)
    std::erase_if(bar.frames, [&](const std::weak_ptr<child_frame_t>& w) {
      auto f = w.lock();
      // Entries whose frame no longer exists are swept out along with the one asked for.
      return !f || f.get() == frame;
    });
}

void site::set_auto_hide(child_frame_t* frame, bool on) {
  if (!frame) return;
  auto keep = frame->shared_from_this();
  if (frame->is_floating()) dock_back(frame, false);
  // Docking back may have dropped a generated frame from the tree, so the parent is tested again
  // here. Asking for the present state changes no bar and only lays out.
  if (on && !frame->is_auto_hidden() && frame->parent) {
    const int side = choose_auto_hide_side(*frame);
    frame->state = frame_state_t::auto_hidden;
    // The side is also the index of the bar; show_auto_hidden reads it to find the flyout's edge
    // and size.
    frame->autohide_mode = std::uint32_t(side);
    if (client_t* c = frame->active()) hide_window(c->client_window);
    bars_[std::size_t(side)].frames.push_back(keep);
  } else if (!on && frame->is_auto_hidden()) {
    hide_flyout();
    remove_from_bars(frame);
    frame->state = frame_state_t::docked;
    frame->mark_changed();
    if (client_t* c = frame->active()) ShowWindow(c->client_window, SW_SHOWNA);
  }
  relayout_and_redraw();
}

void site::show_auto_hidden(client_t* client) {
  if (!client || client->closing || !client->frame || !client->frame->is_auto_hidden()) return;
  if (flyout_ && flyout_->is_open() && flyout_->client() == client) return;
  child_frame_t* frame = client->frame;
  auto keep = frame->shared_from_this();
  const int index = frame->index_of(client);
  if (index >= 0) frame->select_client(index);
  if (!flyout_) {
    // Made on first use and then kept, so later calls only show it again.
    flyout_ = std::make_unique<slide_window>(context_);
    flyout_->create_window(window_.hwnd);
  }
  const RECT area{LONG(dock_area_.left), LONG(dock_area_.top), LONG(dock_area_.right),
                  LONG(dock_area_.bottom)};
  // Limited to 3 because the value indexes the four bars.
  const std::size_t side = std::min<std::size_t>(frame->autohide_mode, 3);
  // The size is passed by address from the bar, so each side has a size of its own.
  flyout_->show(client, area, int(side), &bars_[side].flyout_size);
  if (client->client_window && IsWindow(client->client_window)) SetFocus(client->client_window);
}

void site::hide_flyout() {
  if (flyout_) flyout_->hide(true);
}

void site::layout_bars(rect_f& area) {
  const float t = context_.metrics.bar_thickness;
  for (std::size_t side = 0; side < 4; ++side) {
    autohide_bar& bar = bars_[side];
    // Stale entries go first: frames that are gone, no longer auto-hidden or without a visible
    // client. A bar that ends up empty takes no space.
    std::erase_if(bar.frames, [](const std::weak_ptr<child_frame_t>& w) {
      auto f = w.lock();
      return !f || !f->is_auto_hidden() || f->visible_clients.empty();
    });
    bar.rect = {};
    if (bar.frames.empty()) continue;
    // Each bar cuts its strip from what the earlier ones left, so the left bar gets the full
    // height. In an area of 800 by 600 with a thickness of 20, left is {0, 0, 20, 600} and top is
    // {20, 0, 800, 20}.
    switch (side) {
      case 0:
        bar.rect = {area.left, area.top, area.left + t, area.bottom};
        area.left += t;
        break;
      case 1:
        bar.rect = {area.left, area.top, area.right, area.top + t};
        area.top += t;
        break;
      case 2:
        bar.rect = {area.right - t, area.top, area.right, area.bottom};
        area.right -= t;
        break;
      default:
        bar.rect = {area.left, area.bottom - t, area.right, area.bottom};
        area.bottom -= t;
        break;
    }
    for (auto& w : bar.frames)
      if (auto f = w.lock()) f->layout_tabs();
  }
}

// ---- activation ----

void site::focus_client(client_t* client) {
  // Falls back step by step: the client given, the active one, the first of kind 0, then the first
  // of all.
  if (!client) client = active_;
  if (!client)
    for (client_t& c : all_)
      if (c.kind == 0) {
        client = &c;
        break;
      }
  if (!client && !all_.empty()) client = &all_.front();
  if (!client || client->closing) return;
  if (!client->visible) set_client_visible(client, true);  // focus never lands in a hidden client
  if (child_frame_t* f = client->frame) {
    const int index = f->index_of(client);
    if (index >= 0) f->select_client(index);
  }
  // active_ is not set here; that is left to activation, which runs when the focus messages reach
  // the host.
  if (client->client_window && IsWindow(client->client_window)) SetFocus(client->client_window);
}

// Only the look changes. active_ stays, so focus_client without a client can return to it.
void site::clear_focused_look() {
  if (active_ && active_->frame && active_->frame->focused) {
    active_->frame->focused = false;
    update(8);
  }
}

void site::on_focus_path(WPARAM wparam, LPARAM lparam) {
  if (wparam == 0) {
    clear_focused_look();
    return;
  }
  // Focus in a window that belongs to no client leaves the active client as it was.
  client_t* found = client_of_window(reinterpret_cast<HWND>(lparam));
  if (!found) return;
  if (active_ != found) clear_focused_look();
  activation(found, true);
}

void site::on_focus_leaf_change(WPARAM wparam) {
  client_t* found = client_of_window(reinterpret_cast<HWND>(wparam));
  // Moves of focus within the active client end here, so they do not fire the activation event
  // again.
  if (!found || found == active_) return;
  clear_focused_look();
  activation(found, true);
}

void site::activation(client_t* client, bool active) {
  child_frame_t* frame = client->frame;
  if (!frame) return;
  auto keep = frame->shared_from_this();
  if (!active) {
    frame->focused = false;
    update(8);
    return;
  }
  // Set before the event, so that handlers already see the new active client.
  active_ = client;
  context_.events.client_activation.fire(client, true);
  if (client->closing || client->frame != frame) return;  // a handler took it away
  // While a switch is under way the order stands still, so stepping through clients does not
  // reshuffle the list being stepped through. end_switch moves the final one to the front.
  if (!recency_frozen_ && client->order_hook::is_linked()) {
    order_.erase(order_.iterator_to(*client));
    order_.push_front(*client);
  }
  frame->focused = true;
  std::uint32_t flags = 0;
  // The visuals are rebuilt only if another tab was selected; flag 8 asks for a repaint in either
  // case.
  if (const int index = frame->index_of(client); index >= 0) flags = frame->select_client(index) ? 1 : 0;
  update(flags | 8);
}

void site::end_switch(client_base* client) {
  // Without a frozen order there is nothing to finish, so a stray call changes nothing.
  if (!recency_frozen_) return;
  recency_frozen_ = false;
  auto* c = static_cast<client_t*>(client);
  if (c && c->order_hook::is_linked()) {
    order_.erase(order_.iterator_to(*c));
    order_.push_front(*c);
  }
}

client_t* site::next_client(client_t* client, bool forward, bool by_recency) {
  // Only kind 0 takes part; any other client is its own successor.
  if (!client || client->kind != 0) return client;
  auto step = [&](auto& list) -> client_t* {
    auto it = list.iterator_to(*client);
    // Wraps at both ends and skips other kinds. In {A, tool, C}, forward from A gives C, and
    // forward from C gives A. If no other client of kind 0 exists, the client itself comes back.
    for (std::size_t n = 0; n < list.size(); ++n) {
      if (forward) {
        if (++it == list.end()) it = list.begin();
      } else {
        if (it == list.begin()) it = list.end();
        --it;
      }
      if (&*it == client) break;
      if (it->kind == 0) return &*it;
    }
    return client;
  };
  if (by_recency) return client->order_hook::is_linked() ? step(order_) : client;
  return step(all_);
}

void site::show_switcher(HWND owner, std::u16string title, bool forward) {
  if (switcher_) switcher_->close();
  std::vector<client_t*> tools, documents;
  // Walking order_ gives both lists the order of recency, with the last used client first.
  for (client_t& c : order_) {
    if (!c.visible || c.closing) continue;
    (c.kind == 0 ? documents : tools).push_back(&c);
  }
  if (!switcher_) switcher_ = std::make_unique<switcher>(context_);
  // The modal loop may run anything, a last Release of the host included.
  AddRef();
  // Gives the reference back on every way out. That may be the last one, so no member may be used
  // after the guard has run.
  struct release_at_end {
    site* s;
    ~release_at_end() { s->Release(); }
  } guard{this};
  const auto chosen = switcher_->run(owner, title, tools, documents, forward);
  if (!chosen) return;
  // Only a client that still lives is shown.
  for (client_t& c : all_) {
    // The chosen pointer is only compared, not followed, because its client may have been deleted
    // while the switcher ran.
    if (&c != chosen->client || c.closing) continue;
    if (c.order_hook::is_linked()) {
      order_.erase(order_.iterator_to(c));
      order_.push_front(c);
    }
    set_client_visible(&c, true);
    focus_client(&c);
    return;
  }
}

#ifndef NDEBUG
// Checks the rules that hold between operations: a root with two children and no parent, both
// client lists of equal size, and each client listed by the frame it names. Inside an operation
// such as destroy_client they are broken for a while, so it must not be called there.
void site::self_check() const {
  if (!root_ || !root_->left || !root_->right || root_->parent) std::abort();
  root_->self_check();
  if (order_.size() != all_.size()) std::abort();
  for (const client_t& c : all_) {
    if (c.frame && std::find(c.frame->clients.begin(), c.frame->clients.end(), &c) == c.frame->clients.end())
      std::abort();
  }
}
#endif

}  // namespace vorn::docframe::impl

namespace vorn::docframe {

vorn::com::details::com_ptr<ISite> create_site(HWND parent) { return impl::create_site_object(parent); }

}  // namespace vorn::docframe
