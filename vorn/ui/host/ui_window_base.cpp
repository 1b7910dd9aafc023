#include "vorn/ui/host/ui_window_base.hpp"

#include <algorithm>

namespace vorn::details {

std::vector<std::size_t> path_of(const ui_element* e) {
  std::vector<std::size_t> path;
  for (; e && e->parent(); e = e->parent()) {
    std::size_t index = 0, found = 0;
    e->parent()->for_each_child([&](const ui_element& c) {
      if (&c == e) found = index;
      ++index;
    });
    path.push_back(found);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

ui_element* find_pressed(ui_element* root, const pressed_element& p, event_id click, event_id up) {
  // The element at the saved place must have the saved id (equal bounds give equal ids, so the
  // id alone could pick a twin) and must still handle the button.
  ui_element* e = root;
  for (std::size_t index : p.saved_path) {
    ui_element* next = nullptr;
    std::size_t i = 0;
    e->for_each_child([&](const ui_element& c) {
      if (i++ == index) next = const_cast<ui_element*>(&c);
    });
    if (!next) return nullptr;
    e = next;
  }
  if (e->id() != p.saved_id) return nullptr;
  if (!e->has_handler(click) && !e->has_handler(up)) return nullptr;
  return e;
}

}  // namespace vorn::details
