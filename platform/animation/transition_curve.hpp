// The accelerate-decelerate curve: the fraction of the distance covered at a point of the
// duration, with zero speed at both ends and constant speed between the two ramps.
#pragma once

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess::animation {

// `progress` is the elapsed fraction of the duration (clamped to 0..1); the ratios are the
// fractions of the duration spent accelerating and decelerating (each 0..1, sum at most 1).
// Returns the covered fraction of the distance, 0..1.
double accelerate_decelerate_fraction(double progress, double acceleration_ratio,
                                      double deceleration_ratio) noexcept;

}  // namespace tess::animation

TESS_API_END
