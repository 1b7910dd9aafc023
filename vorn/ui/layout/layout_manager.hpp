// The layout solver of one host: collects the host's layout expressions into a least-squares
// system, solves it for a client rectangle and reports one rounded rectangle per control.
// The host derives from it and supplies control_size(id), the pixel size of a control as the
// dialog template gives it; it may also supply reset_layout_state(), called on rebuild.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/base/types.hpp"
#include "vorn/ui/layout/layout_context.hpp"
#include "vorn/ui/layout/options.hpp"

namespace vorn::layout {

template <class Int>
struct layout_rect {
  Int left = 0;
  Int top = 0;
  Int right = 0;
  Int bottom = 0;
  friend bool operator==(const layout_rect&, const layout_rect&) = default;
};

// Rounds half away from zero; out-of-range values saturate and NaN gives 0.
template <class Int>
Int round_edge(float value) noexcept {
  if (std::isnan(value)) return 0;
  const float r = std::roundf(value);
  if (r <= float(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (r >= float(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return Int(r);
}

}  // namespace vorn::layout

namespace vorn::layout::details {

template <class Host, class Index = unsigned int, class Int = int, class Float = float, class... Options>
class layout_manager : public layout_context {
  static_assert(std::is_same_v<Float, float>, "the solver is compiled for float matrices");
  static_assert(std::is_integral_v<Index> && std::is_integral_v<Int>);

 public:
  static constexpr std::uint64_t variable_count_option =
      params::get<tags::variable_count, std::uint64_t, 0, Options...>;
  static constexpr bool fitted_to_content = params::get<tags::fit_to_content, bool, false, Options...>;
  using rect_type = std::conditional_t<std::is_same_v<Int, LONG>, RECT, layout_rect<Int>>;

  layout_manager() : layout_context(std::uint32_t(variable_count_option)) {}

  SIZE control_size(Index id) const { return static_cast<const Host&>(*this).layout_control_size(id); }

  // Forgets every row and column; the host calls it when its scale changes.
  void rebuild() {
    if constexpr (requires(Host & h) { h.reset_layout_state(); })
      static_cast<Host&>(*this).reset_layout_state();
    reset_system();
  }

  // Solves for `client` and calls callback(id, rect) for every registered control in registration
  // order (the parent only for a host fitted to its content).
  template <class Callback>
  void solve_layout(const RECT& client, Callback&& callback) {
    if (!solve_system(client, fitted_to_content)) return;
    for (std::uint32_t p = fitted_to_content ? 0 : 1; p < control_count(); ++p) {
      const std::uint32_t c = 4 * p + variable_count();
      const rect_type rect{round_edge<Int>(solution(c)), round_edge<Int>(solution(c + 1)),
                           round_edge<Int>(solution(c + 2)), round_edge<Int>(solution(c + 3))};
      callback(Index(control_at(p)), rect);
    }
  }
};

}  // namespace vorn::layout::details
