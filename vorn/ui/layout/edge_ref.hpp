// One operand of a layout constraint: an edge of a control (by dialog control id) or a user
// variable. Bound to a matrix column by the layout manager, and restored afterwards.
#pragma once

#include <cassert>
#include <cstdint>

namespace vorn::layout {

class layout_context;

enum edge_code : std::int32_t { edge_left = 0, edge_top = 1, edge_right = 2, edge_bottom = 3 };

inline constexpr std::uint32_t parent_id = 0;         // the host's client area
inline constexpr std::uint32_t size_grip_id = 59393;  // the size grip control

struct edge_ref {
  static constexpr std::uint32_t no_control = 0xFFFFFFFFu;

  std::uint32_t control_id = no_control;  // no_control while bound
  std::int32_t spare_id = -1;             // the control id while bound
  std::int32_t column = 0;                // edge code while unbound, matrix column while bound
  std::int32_t edge = 0;                  // edge code, kept for restoring

  static constexpr edge_ref of(std::uint32_t control, edge_code e) noexcept {
    assert(control != no_control);
    return {control, -1, e, e};
  }
  // User variable i: never bound, its column is i.
  static constexpr edge_ref variable(std::int32_t i) noexcept { return {no_control, -1, i, i}; }

  bool is_bound() const noexcept { return control_id == no_control && spare_id != -1; }

  // Adds the control's first column; does nothing when already bound or a variable.
  void bind(layout_context& context);
  // Undoes bind; does nothing when unbound.
  void restore() noexcept {
    if (control_id != no_control) return;
    control_id = std::uint32_t(spare_id);
    column = edge;
    spare_id = -1;
  }

  friend bool operator==(const edge_ref&, const edge_ref&) = default;
};

constexpr edge_ref left_edge(std::uint32_t control) noexcept { return edge_ref::of(control, edge_left); }
constexpr edge_ref top_edge(std::uint32_t control) noexcept { return edge_ref::of(control, edge_top); }
constexpr edge_ref right_edge(std::uint32_t control) noexcept { return edge_ref::of(control, edge_right); }
constexpr edge_ref bottom_edge(std::uint32_t control) noexcept { return edge_ref::of(control, edge_bottom); }
constexpr edge_ref user_variable(std::int32_t i) noexcept { return edge_ref::variable(i); }

}  // namespace vorn::layout
