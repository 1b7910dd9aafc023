// Saving the live layout into a frame_component and applying one.
#include <algorithm>

#include "platform/window/geometry.hpp"
#include "platform/window/paint.hpp"
#include "vorn/docframe/floating_frame.hpp"
#include "vorn/docframe/site_impl.hpp"

namespace vorn::docframe::impl {

using vorn::nsm::details::com_ptr;
using vorn::nsm::details::IComponent;

// Fills a new component in place through out, which points into the component and so is valid only
// while component holds it.
com_ptr<IComponent> site::save_layout() {
  auto component = make_frame_component();
  frame_component& out = *frame_component_of(component.get());
  // Runs before the clients are collected, so that positions stored by floating windows are
  // current when the entries are written.
  root_->for_each_leaf([](child_frame_t& f) {
    if (f.window) f.window->save_position();
  });
  // One keys object serves the client list, the saved tree and the bar lists. A frame thus has the
  // same key in all three, and load_layout relies on that to join them again.
  layout_keys keys;
  root_->left->collect_clients(out.clients, keys);
  root_->right->collect_clients(out.clients, keys);
  out.root_frame = root_->save(keys);
  out.ahbars.resize(4);
  for (std::size_t side = 0; side < 4; ++side) {
    // Bars hold weak references, so a frame that has died is left out.
    for (const auto& w : bars_[side].frames)
      if (auto f = w.lock()) out.ahbars[side].frames.push_back(keys.key_of(f.get()));
    // The field named index carries the flyout size; load_layout reads it back into flyout_size.
    out.ahbars[side].index = bars_[side].flyout_size;
  }
  out.viewFrames = std::int32_t(get_document_frame_count());
  return component;
}

// Builds the new tree beside the old one, moves the clients over, swaps root_, then gives leftover
// clients a default frame before the layout runs.
HRESULT site::load_layout(IComponent* layout) {
  const frame_component* in = frame_component_of(layout);
  // Nothing has been changed up to here, so a refused layout leaves the current one as it was.
  // validate_layout returns a true value for a bad layout.
  if (!in || validate_layout(*in)) return E_INVALIDARG;
  end_frame_drag();
  hide_flyout();

  frames_by_name_.clear();
  root_->for_each_leaf([this](child_frame_t& f) {
    if (f.is_floating()) dock_back(&f, true);
  });
  for (auto& bar : bars_) bar.frames.clear();

  frame_key_map keys;
  // build_split also fills keys, which maps each saved key to its new frame; clients and bars are
  // attached through it below.
  auto new_root = std::static_pointer_cast<node_frame_t>(
      build_split(*std::get<0>(*in->root_frame), &context_, keys, true));

  for (client_t& c : all_) {
    // The flag means "not placed yet". It is cleared when an entry places the client, so a second
    // entry with the same name is skipped, and whatever still has it set goes to a default frame.
    c.not_in_layout = true;
    c.frame = nullptr;
    if (c.client_window && IsWindow(c.client_window)) ShowWindow(c.client_window, SW_HIDE);
  }
  for (const client_dto& entry : in->clients) {
    auto* c = static_cast<client_t*>(find_client(entry.name));
    if (!c || !c->not_in_layout) continue;  // unknown, or named twice
    auto it = keys.find(entry.frame_key);
    if (it == keys.end()) continue;  // no such frame: docked with the unplaced clients below
    c->not_in_layout = false;
    c->home_frame.reset();
    c->home_index = -1;
    c->visible = entry.visible;
    if (entry.last_floating_position) {
      const layout_rect& r = *entry.last_floating_position;
      c->last_floating_position = rect_f{r.left, r.top, r.right, r.bottom};
    } else {
      c->last_floating_position.reset();
    }
    c->frame = it->second.get();
    c->placed.reset();
    it->second->append_client(c);
  }

  // Bars: frames found in the layout that show clients; each frame on its bar's side.
  std::vector<const child_frame_t*> on_bars;
  // A layout may list fewer than four bars; the remaining ones stay empty and keep their flyout
  // size.
  for (std::size_t side = 0; side < std::min<std::size_t>(4, in->ahbars.size()); ++side) {
    for (std::uint64_t key : in->ahbars[side].frames) {
      auto it = keys.find(key);
      if (it == keys.end() || it->second->visible_clients.empty()) continue;
      it->second->state = frame_state_t::auto_hidden;
      it->second->autohide_mode = std::uint32_t(side);
      bars_[side].frames.push_back(it->second);
      on_bars.push_back(it->second.get());
    }
    bars_[side].flyout_size = in->ahbars[side].index;
  }
  // An auto-hidden frame that no bar shows would be out of reach: it docks.
  new_root->for_each_leaf([&](child_frame_t& f) {
    if (f.is_auto_hidden() && std::find(on_bars.begin(), on_bars.end(), &f) == on_bars.end())
      f.state = frame_state_t::docked;
  });

  // old_root keeps the previous frames alive until the end of the function, where their client
  // lists are emptied.
  auto old_root = std::exchange(root_, new_root);
  // The default frames always exist: a layout without them gets them back at the edges.
  if (!find_frame(u"main"))
    dock_frame_to(make_frame(u"main", frame_type_document | frame_type_tool), nullptr, 2);
  if (!find_frame(u"default")) dock_frame_to(make_frame(u"default", frame_type_tool), nullptr, 0);
  auto main = std::static_pointer_cast<child_frame_t>(find_frame(u"main"));
  auto def = std::static_pointer_cast<child_frame_t>(find_frame(u"default"));
  for (client_t& c : all_) {
    if (!c.not_in_layout) continue;
    c.not_in_layout = false;
    c.home_frame.reset();
    c.home_index = -1;
    // Clients of kind 0 go to the main frame, all others to the default one.
    child_frame_t* target = c.kind == 0 ? main.get() : def.get();
    c.frame = target;
    c.placed.reset();
    target->append_client(&c);
  }
  root_->restore(true);
  root_->for_each_leaf([this](child_frame_t& f) {
    if (f.is_floating()) open_floating_window(&f);
  });

  // While layout is suspended the new tree is in place already, and only the relayout and repaint
  // are put off.
  if (layout_suspended_) {
    layout_pending_ = true;
  } else {
    relayout(true);
    if (window_.hwnd)
      RedrawWindow(window_.hwnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_NOERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
  // The old tree's leaves still list clients that moved on; they must not touch them.
  old_root->for_each_leaf([](child_frame_t& f) {
    f.clients.clear();
    f.visible_clients.clear();
  });
  return S_OK;
}

}  // namespace vorn::docframe::impl
