#include "platform/animation/transition_curve.hpp"

#include <algorithm>

namespace tess::animation {

double accelerate_decelerate_fraction(double t, double a, double d) noexcept {
  t = std::clamp(t, 0.0, 1.0);
  // Peak speed v such that the area under the trapezoid is 1: v * (1 - a/2 - d/2) = 1.
  const double peak = 1.0 / (1.0 - a / 2 - d / 2);
  if (t < a) return peak * t * t / (2 * a);
  if (t <= 1.0 - d) return peak * (t - a / 2);
  const double rest = 1.0 - t;
  return 1.0 - peak * rest * rest / (2 * d);
}

}  // namespace tess::animation
