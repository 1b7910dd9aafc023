// What the end-to-end tests ask the X server as another client: whether it offers a 32-bit
// visual, whether a compositing manager runs, and a window's depth.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>

namespace valdrin_tests {

struct server_facts {
  server_facts() : c(xcb_connect(nullptr, nullptr)) {}
  ~server_facts() { xcb_disconnect(c); }
  server_facts(const server_facts&) = delete;
  server_facts& operator=(const server_facts&) = delete;

  bool offers_32_bit_visual() const {
    for (auto d = xcb_screen_allowed_depths_iterator(xcb_setup_roots_iterator(xcb_get_setup(c)).data); d.rem;
         xcb_depth_next(&d))
      if (d.data->depth == 32 && d.data->visuals_len > 0) return true;
    return false;
  }
  // Whether the screen's compositing manager selection has an owner.
  bool compositing_manager() const {
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_NET_WM_CM_S0"), nullptr);
    if (atom == nullptr) return false;
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool owned = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
  }
  // The window's depth (0 when it is gone).
  int depth(xcb_window_t window) const {
    auto* r = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const int depth = r != nullptr ? r->depth : 0;
    std::free(r);
    return depth;
  }
  // The depth a layered window shows with: 32 bits only where a compositing manager blends it.
  int layered_depth() const { return compositing_manager() && offers_32_bit_visual() ? 32 : 24; }

  xcb_connection_t* c;
};

}  // namespace valdrin_tests
