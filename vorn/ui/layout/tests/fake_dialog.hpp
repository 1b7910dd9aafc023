// A layout host without windows: controls are ids with template sizes, and solved rectangles
// are collected instead of moving anything.
#pragma once

#include <map>
#include <vector>

#include "vorn/ui/layout/layout_blocks.hpp"
#include "vorn/ui/layout/layout_manager.hpp"

namespace vorn::layout::testing {

template <class... Options>
class basic_fake_dialog
    : public details::layout_manager<basic_fake_dialog<Options...>, unsigned, int, float, Options...> {
 public:
  using base = details::layout_manager<basic_fake_dialog<Options...>, unsigned, int, float, Options...>;

  explicit basic_fake_dialog(float scale = 1.0f) { this->set_scale(scale); }

  // Pixel sizes as the dialog template would give them.
  std::map<unsigned, SIZE> template_sizes;
  int resets = 0;

  SIZE layout_control_size(unsigned id) const {
    const auto it = template_sizes.find(id);
    return it == template_sizes.end() ? SIZE{} : it->second;
  }
  void reset_layout_state() { ++resets; }

  std::map<unsigned, RECT> solve(RECT client) {
    std::map<unsigned, RECT> rects;
    order.clear();
    this->solve_layout(client, [&](unsigned id, const RECT& r) {
      rects[id] = r;
      order.push_back(id);
    });
    return rects;
  }
  std::vector<unsigned> order;  // report order of the last solve
};

using fake_dialog = basic_fake_dialog<>;

}  // namespace vorn::layout::testing
