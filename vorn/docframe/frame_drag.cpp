// Dragging a floating frame over the layout: the capture record, the guide and highlight
// windows, the hit test and the drop.
#include <cmath>

#include "platform/gdi/dc.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/manager_move.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/paint.hpp"
#include "vorn/docframe/floating_frame.hpp"
#include "vorn/docframe/site_impl.hpp"

namespace vorn::docframe::impl {

using vorn::details::event_result;
using vorn::details::event_result_t;

namespace {

// All three are in DIPs, and guides are placed by their centre. The inset runs from the host's
// edge to that centre, so 30.6 less half of 34 leaves 13.6 free at the edge.
constexpr float edge_guide_size = 34;
constexpr float edge_guide_inset = 30.6f;
// Three cells of 34 each way, which hit_test reads as a grid.
constexpr float frame_guide_size = 102;

// Right and bottom edges are outside, so two adjoining rectangles never both claim a point.
bool in_rect(const rect_f& r, float x, float y) {
  return x >= r.left && y >= r.top && x < r.right && y < r.bottom;
}

// A hidden window still has a rectangle, so visibility is asked first.
bool point_in_window(HWND w, POINT p) {
  RECT r{};
  return w && IsWindowVisible(w) && GetWindowRect(w, &r) && PtInRect(&r, p);
}

void hide(HWND w) {
  if (w) ShowWindow(w, SW_HIDE);
}

}  // namespace

// What one drag carries from press to drop. The frame is held weakly: a drag does not keep a
// removed frame alive, and each step has to lock it first.
struct site::floating_frame_click_info : vorn::details::click_info_base {
  std::weak_ptr<child_frame_t> frame;
  std::uint32_t frame_type = 0;
  // From the window's top left corner to the pointer, in pixels at the host's scale.
  POINT grab{0, 0};
  std::uint32_t kinds = 0;     // bit 0 documents, bit 1 tool windows
  bool by_caption = false;     // started by a press on the floating window's caption
  bool manager_moves = false;  // the window manager moves the window, not the drag

  bool holds_documents() const noexcept { return kinds & 1; }
};

// Builds the windows on the first drag and keeps them for later ones; a set highlight_ marks them
// as present.
void site::create_drag_windows() {
  if (highlight_) return;
  ID2D1Factory* factory = window_.factories.d2d_factory.get();
  if (!guide_geometry_) guide_geometry_ = std::make_unique<guide_geometry>(factory);
  // Windows owners are top-level windows, while the host window may itself be a child.
  HWND owner = GetAncestor(window_.hwnd, GA_ROOT);
  highlight_ = create_highlight_window(owner, factory);
  for (std::size_t i = 0; i < 4; ++i) {
    // The index stands for left, top, right and bottom in this order; the centres in drag_started
    // and the hit codes 1 to 4 rely on it.
    edge_guides_[i] = std::make_unique<navigation_window>(context_, *guide_geometry_, factory, int(i));
    edge_guides_[i]->create_hidden(owner, WS_EX_TOPMOST);
    guides_[i] = edge_guides_[i]->hwnd;
  }
  frame_guide_ = std::make_unique<frame_navigation_window>(context_, *guide_geometry_, factory);
  frame_guide_->create_hidden(owner, WS_EX_TOPMOST | WS_EX_LAYERED);
  // Slot 4 is the guide over a leaf; having all five handles in one array lets hiding and raising
  // treat them alike.
  guides_[4] = frame_guide_->hwnd;
}

// Scaling truncates to whole pixels before the window's origin is added: 10.5 at scale 1.5 becomes
// 15, and 115 on screen for a client area starting at 100.
POINT site::host_to_screen(float x, float y) const {
  POINT p{LONG(x * context_.dpi_scale), LONG(y * context_.dpi_scale)};
  ClientToScreen(window_.hwnd, &p);
  return p;
}

void site::place_guide(std::size_t index, float cx, float cy, float size) {
  const POINT tl = host_to_screen(cx - size / 2, cy - size / 2);
  const POINT br = host_to_screen(cx + size / 2, cy + size / 2);
  SetWindowPos(guides_[index], HWND_TOPMOST, tl.x, tl.y, br.x - tl.x, br.y - tl.y,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  if (index == 4 && frame_guide_) frame_guide_->update_layered(RECT{tl.x, tl.y, br.x, br.y});
}

void site::hide_drag_windows() {
  // Forgetting the hovered leaf makes the next drag place the frame guide anew, even over the same
  // leaf.
  hover_.reset();
  hide(highlight_);
  for (HWND g : guides_) hide(g);
}

// Arms a drag by putting its record into the host window's capture slot and taking the mouse
// capture. Without `now` the drag begins when on_drag_start is called; with it, the drag is
// already running on return.
void site::start_drag_frame(child_frame_t* frame, float grab_x, float grab_y, bool now) {
  end_frame_drag();
  if (!frame || !window_.hwnd) return;
  create_drag_windows();
  auto record = std::make_shared<floating_frame_click_info>();
  record->frame = frame->weak_from_this();
  record->frame_type = frame->frame_type;
  // Hidden clients count too. A frame with both a document and a tool window gets 3.
  for (const client_t* c : frame->clients) record->kinds |= c->kind == 0 ? 1u : 2u;
  record->grab = {LONG(grab_x * context_.dpi_scale), LONG(grab_y * context_.dpi_scale)};
  record->by_caption = !now;
  // The position belongs to the message being handled, not to where the pointer has gone since,
  // and is kept relative to the host window in pixels and in DIPs.
  const DWORD pos = GetMessagePos();
  POINT pt{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
  ScreenToClient(window_.hwnd, &pt);
  record->start_pixels = {pt.x, pt.y};
  record->start = {pt.x / context_.dpi_scale, pt.y / context_.dpi_scale};
  // The callables hold the record weakly: the capture slot owns it.
  std::weak_ptr<floating_frame_click_info> weak = record;
  record->on_drag_start = [this, weak](const vorn::d2d::point<float>&) {
    auto r = weak.lock();
    return r ? drag_started(*r) : event_result{};
  };
  record->on_drag = [this, weak](const vorn::d2d::point<float>& p) {
    auto r = weak.lock();
    return r ? drag_moved(*r, p) : event_result{};
  };
  record->on_drop = [this, weak](const vorn::d2d::point<float>& p, bool completed) {
    auto r = weak.lock();
    return r ? drag_ended(*r, p, completed) : event_result{};
  };
  // The record is marked as dragging from the outset, so the start step is run here by hand.
  if (now) {
    record->dragging = true;
    drag_started(*record);
  }
  window_.drag = std::move(record);
  SetCapture(window_.hwnd);
}

// Cancels whatever the slot holds. The slot is emptied first, so a nested call finds nothing to
// end. A running drag gets its on_drop with completed false, which for a frame drag only hides the
// guides; a record that never began dragging is just dropped.
void site::end_frame_drag() {
  auto previous = std::move(window_.drag);
  if (!previous) return;
  if (previous->dragging && previous->on_drop) {
    const DWORD pos = GetMessagePos();
    POINT pt{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
    if (window_.hwnd) ScreenToClient(window_.hwnd, &pt);
    previous->on_drop({pt.x / context_.dpi_scale, pt.y / context_.dpi_scale}, false);
  }
  // Capture that has passed to another window meanwhile is left alone.
  if (GetCapture() == window_.hwnd) ReleaseCapture();
}

event_result site::drag_started(floating_frame_click_info& drag) {
  // A window manager moves the window it manages; the drag follows the pointer meanwhile.
  if (auto frame = drag.frame.lock(); drag.by_caption && frame && frame->window && frame->window->hwnd) {
    RECT r{};
    GetWindowRect(frame->window->hwnd, &r);
    drag.manager_moves = tess::winsys::move_with_window_manager(
        frame->window->hwnd, POINT{r.left + drag.grab.x, r.top + drag.grab.y});
  }
  // Frames with documents are not offered the host's edges; drag_moved and drag_ended skip the
  // edge guides in the hit test on the same condition.
  if (drag.holds_documents()) return {};
  const float w = float(client_size_.cx) / context_.dpi_scale;
  const float h = float(client_size_.cy) / context_.dpi_scale;
  // A host of 800 by 600 gives centres at (30.6, 300), (400, 30.6), (769.4, 300) and (400, 569.4).
  const float centres[4][2] = {{edge_guide_inset, h / 2},
                               {w / 2, edge_guide_inset},
                               {w - edge_guide_inset, h / 2},
                               {w / 2, h - edge_guide_inset}};
  for (std::size_t i = 0; i < 4; ++i) place_guide(i, centres[i][0], centres[i][1], edge_guide_size);
  return {};
}

// Turns a screen point into a drop place: codes 1 to 4 for left, top, right and bottom, 5 for the
// middle. A code without a target means the whole host. Edge guides win over the frame guide, and
// the latter counts only while a hovered leaf is alive.
site::drop_hit site::hit_test(POINT screen, bool check_edges) {
  if (check_edges)
    for (int i = 0; i < 4; ++i)
      if (point_in_window(guides_[std::size_t(i)], screen)) return {i + 1, nullptr};
  auto hover = hover_.lock();
  if (!hover) return {};
  RECT g{};
  if (!guides_[4] || !IsWindowVisible(guides_[4]) || !GetWindowRect(guides_[4], &g) ||
      !PtInRect(&g, screen)) {
    POINT p = screen;
    ScreenToClient(window_.hwnd, &p);
    const float x = p.x / context_.dpi_scale, y = p.y / context_.dpi_scale;
    // Outside the frame guide, the hovered leaf's header and tab strip stand for its middle, so a
    // drop there joins the tabs.
    const bool on_header = hover->has_header() && in_rect(hover->header_rect, x, y);
    const bool on_tabs = hover->has_tab_strip() && in_rect(hover->tab_strip_rect, x, y);
    if (on_header || on_tabs) return {5, hover};
    return {};
  }
  // A guide from 100 to 202 has thirds of 34: x 150 lies between 134 and 168, the middle column,
  // and in the top row that gives code 2. Pixels left over by the division go to the middle cells,
  // and the corners hit nothing.
  const LONG tw = (g.right - g.left) / 3, th = (g.bottom - g.top) / 3;
  const int col = screen.x < g.left + tw ? 0 : screen.x < g.right - tw ? 1 : 2;
  const int row = screen.y < g.top + th ? 0 : screen.y < g.bottom - th ? 1 : 2;
  static constexpr int codes[3][3] = {{0, 2, 0}, {1, 5, 3}, {0, 4, 0}};
  const int code = codes[row][col];
  return code ? drop_hit{code, hover} : drop_hit{};
}

// Docking at a side needs no matching type. Joining a leaf's tabs needs one shared type bit: 1
// fits 3 but not 2.
bool site::accepts(const floating_frame_click_info& drag, const drop_hit& hit) {
  if (hit.code >= 1 && hit.code <= 4) return true;
  return hit.code == 5 && hit.target && (drag.frame_type & hit.target->frame_type) != 0;
}

event_result site::drag_moved(floating_frame_click_info& drag, const vorn::d2d::point<float>& p) {
  auto frame = drag.frame.lock();
  if (!frame) return {};
  const POINT screen = host_to_screen(p.x, p.y);
  // The window keeps the grab point under the pointer, unless the window manager is already moving
  // it.
  if (!drag.manager_moves && frame->window && frame->window->hwnd)
    SetWindowPos(frame->window->hwnd, nullptr, screen.x - drag.grab.x, screen.y - drag.grab.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const drop_hit hit = hit_test(screen, !drag.holds_documents());
  if (accepts(drag, hit)) {
    const float w = float(client_size_.cx) / context_.dpi_scale;
    const float h = float(client_size_.cy) / context_.dpi_scale;
    // The highlight previews the drop: a fifth of the target on the side chosen, or all of it for
    // code 5. A target from 100 to 600 with code 1 is covered from 100 to 200.
    rect_f r = hit.target ? hit.target->frame_rect : rect_f{0, 0, w, h};
    switch (hit.code) {
      case 1:
        r.right = r.left + 0.2f * r.width();
        break;
      case 2:
        r.bottom = r.top + 0.2f * r.height();
        break;
      case 3:
        r.left = r.right - 0.2f * r.width();
        break;
      case 4:
        r.top = r.bottom - 0.2f * r.height();
        break;
      default:
        break;
    }
    const POINT tl = host_to_screen(r.left, r.top);
    const POINT br = host_to_screen(r.right, r.bottom);
    // Coming up, the highlight goes on top and the shown guides over it again.
    const bool shown = IsWindowVisible(highlight_);
    SetWindowPos(highlight_, HWND_TOPMOST, tl.x, tl.y, br.x - tl.x, br.y - tl.y,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE | (shown ? SWP_NOZORDER : 0));
    if (!shown)
      for (HWND g : guides_)
        if (IsWindowVisible(g))
          SetWindowPos(g, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // hover_ stays as it is, so the frame guide does not jump to another leaf while the pointer is
    // on a guide.
    return {};
  }
  // Floating and hidden leaves keep their last rectangle: only shown docked leaves count.
  auto docked_at = [&](const std::shared_ptr<frame_t>& side) -> child_frame_t* {
    child_frame_t* f = side ? side->frame_at(p.x, p.y) : nullptr;
    return f && f->state == frame_state_t::docked && !f->is_hidden() ? f : nullptr;
  };
  child_frame_t* under = docked_at(root_->left);
  if (!under) under = docked_at(root_->right);
  // The frame guide comes up only over a leaf that takes every kind dragged: kinds 3 needs both
  // bits in its type.
  if (!under || under == frame.get() || under->state != frame_state_t::docked ||
      (under->frame_type & drag.kinds) != drag.kinds) {
    hide(guides_[4]);
    hover_.reset();
  } else if (under != hover_.lock().get()) {
    // Placed only when the leaf changes, not on each mouse move.
    hover_ = under->weak_from_this();
    const rect_f& r = under->frame_rect;
    place_guide(4, (r.left + r.right) / 2, (r.top + r.bottom) / 2, frame_guide_size);
  }
  hide(highlight_);
  return {};
}

event_result site::drag_ended(floating_frame_click_info& drag, const vorn::d2d::point<float>& p,
                              bool completed) {
  // Hides the guides on every way out, but not before the hit test below, which needs them visible
  // and hover_ still set.
  struct hide_at_end {
    site& s;
    ~hide_at_end() { s.hide_drag_windows(); }
  } guard{*this};
  auto frame = drag.frame.lock();
  if (!completed || !frame || !frame->is_floating()) return {};
  const drop_hit hit = hit_test(host_to_screen(p.x, p.y), !drag.holds_documents());
  // The target may have left the tree since its guide came up and then has no parent. A drop on
  // the frame itself changes nothing.
  if (!accepts(drag, hit) || (hit.target && !hit.target->parent) || hit.target == frame) return {};
  if (hit.code == 5) {
    merge_frame(frame.get(), hit.target.get());
    return event_result(event_result_t::relayout);
  }
  // Hit codes 1 to 4 become sides 0 to 3.
  dock_frame_to(frame, hit.target, hit.code - 1);
  dock_back(frame.get(), true);
  return {};
}

// Moves all clients of one leaf to the end of another's, then hands the emptied leaf to dock_back.
// Both are held because the calls below may drop the tree's references.
void site::merge_frame(child_frame_t* frame, child_frame_t* target) {
  auto keep = frame->shared_from_this();
  auto keep_target = target->shared_from_this();
  const int old_visible = int(target->visible_clients.size());
  const int old_active = frame->active_client;
  const HWND parent = parent_window_of(*target);
  for (client_t* c : frame->clients) {
    target->clients.push_back(c);
    c->frame = target;
    if (c->client_window && IsWindow(c->client_window)) SetParent(c->client_window, parent);
  }
  // Emptied before dock_back, so that the old leaf no longer lists clients that now belong to the
  // target.
  frame->clients.clear();
  frame->visible_clients.clear();
  frame->active_client = -1;
  // select_client below indexes the visible list, which must hold the new tabs by then.
  target->refresh_visible();
  target->layout_tabs();
  target->mark_changed();
  refresh_floating(*target);
  // The joined tabs come after the target's earlier ones, so indexes shift by old_visible: with 3
  // tabs there and index 1 active here, 4 is selected. An active index of -1 counts as 0.
  target->select_client(old_visible + std::max(old_active, 0));
  dock_back(frame, !frame->is_document_frame());
  relayout_and_redraw();
}

}  // namespace vorn::docframe::impl
