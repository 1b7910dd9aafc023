#include "vorn/docframe/window_list.hpp"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "vorn/docframe/floating_frame.hpp"
#include "vorn/ui/menu/click_mode.hpp"
#include "vorn/ui/menu/menu_window.hpp"

namespace vorn::docframe::impl {

namespace {

// A title shown as it is: the menu reads "&" as an access-key marker.
std::u16string literal_text(const std::u16string& title) {
  std::u16string out;
  out.reserve(title.size());
  for (char16_t ch : title) {
    if (ch == u'&') out.push_back(u'&');
    out.push_back(ch);
  }
  return out;
}

}  // namespace

vorn::menu::item_list window_list_items(const child_frame_t& frame) {
  vorn::menu::item_list items;
  std::uint16_t id = first_window_list_id;
  const client_t* current = frame.active();
  for (const client_t* c : frame.visible_clients) {
    vorn::menu::item it;
    it.id = id++;
    it.text = literal_text(c->title);
    if (c == current) it.flags = static_cast<std::uint32_t>(vorn::menu::item_flags::checked);
    if (const std::uint32_t* hash = c->icon.hash())
      it.icon = vorn::svg::imagehash_t(*hash);
    else if (HICON handle = c->icon.handle())
      it.icon = handle;
    else
      throw std::bad_variant_access();
    items.push_back(std::move(it));
  }
  return items;
}

bool show_window_list(child_frame_t& frame, const rect_f_anchor& anchor) {
  if (frame.visible_clients.empty()) return false;
  // The menu hangs from the button in the window that draws the strip.
  const HWND owner = parent_window_of(frame);
  float scale_x = frame.context->dpi_scale, scale_y = scale_x;
  if (frame.window && frame.window->hwnd == owner) {
    scale_x = frame.window->scale_x;
    scale_y = frame.window->scale_y;
  }
  POINT at{LONG(std::lround(anchor.right * scale_x)), LONG(std::lround(anchor.bottom * scale_y))};
  ClientToScreen(owner, &at);
  const vorn::ui::click_mode mode = vorn::ui::pointer_click_mode(GetMessageExtraInfo());
  // Compared only: a client may be gone when the menu returns.
  const std::vector<client_t*> listed = frame.visible_clients;
  std::weak_ptr<child_frame_t> weak = frame.weak_from_this();
  const auto chosen = vorn::menu::show_popup_menu(owner, window_list_items(frame), {int(at.x), int(at.y)},
                                                  mode, vorn::menu::alignment_t::right);
  auto keep = weak.lock();
  if (!keep || !chosen || *chosen < first_window_list_id) return false;
  const std::size_t index = std::size_t(*chosen - first_window_list_id);
  if (index >= listed.size()) return false;
  // The tabs may have changed while the menu was open: the chosen client is looked up again.
  const auto& now = keep->visible_clients;
  const auto found = std::find(now.begin(), now.end(), listed[index]);
  if (found == now.end()) return false;
  const bool reordered = keep->select_client(int(found - now.begin()));
  if (client_t* c = keep->active(); c && c->client_window && IsWindow(c->client_window))
    SetFocus(c->client_window);
  return reordered;
}

}  // namespace vorn::docframe::impl
