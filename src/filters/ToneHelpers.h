// Small tone and reduction helpers shared by the tone, look and develop code.
#pragma once

#include <cstddef>
#include <utility>

namespace vusk {

// (minimum, maximum) of the values, by a parallel reduction; for no values
// the pair (largest float, lowest float).
std::pair<float, float> parallelMinMax(const float* data, std::size_t count);

// Brightening (k > 0) or darkening (k < 0) power curve on 0..1:
// 1 - (1 - x)^p with p = 1/(1 - 0.7|k|) or 1 - 0.7|k|; curves for k and -k
// are inverses of each other on 0..1. The part of x above 1 passes through.
float brightnessCurve(float x, float k);

}  // namespace vusk
