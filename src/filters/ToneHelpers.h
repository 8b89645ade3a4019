// Small tone and reduction helpers shared by the tone, look and develop code.
#pragma once

#include <math.h>

#include <cstddef>
#include <memory>
#include <utility>

#include "core/ImageData.h"

namespace vusk {

// (minimum, maximum) of the values, by a parallel reduction; for no values
// the pair (largest float, lowest float).
std::pair<float, float> parallelMinMax(const float* data, std::size_t count);

// Brightening (k > 0) or darkening (k < 0) power curve on 0..1:
// 1 - (1 - x)^p with p = 1/(1 - 0.7|k|) or 1 - 0.7|k|; curves for k and -k
// are inverses of each other on 0..1. The part of x above 1 passes through;
// values below 0 go through the power law. Inline and allocation-free: it is
// sampled per table entry and, elsewhere, per pixel channel. Single precision
// throughout, since callers rely on its exact values.
inline float brightnessCurve(float x, float k) {
    // A NaN x takes no excess, a NaN k the darkening branch.
    const float e = x > 1.0f ? x - 1.0f : 0.0f;
    const float q = 1.0f - 0.7f * fabsf(k);
    const float p = k >= 0.0f ? 1.0f / q : q;
    return 1.0f - powf(1.0f - (x - e), p) + e;
}

// The S-curve about 0.5 whose halves are pow(2u) / 2 and 1 - pow(2 - 2u) / 2,
// pow supplying the power; the part of x above 1 or below 0 passes through.
template <typename Pow>
float contrastCurveWith(float x, Pow&& pow) {
    const float excess = x > 1.0f ? x - 1.0f : (x < 0.0f ? x : 0.0f);
    const float u = x - excess;
    if (u >= 0.5f) return excess - pow(2.0f - 2.0f * u) * 0.5f + 1.0f;
    return pow(2.0f * u) * 0.5f + excess;
}

// The median luma of the image on a 256-step scale, i / 256 for the first
// step i at which half the pixels (rounded down) are reached: 0 for black
// and for a single pixel, 255/256 for white. Lumas that are not numbers or
// too large to count as a step fall into step 0; an empty image gives 0.
float medianLuminanceLevel(std::shared_ptr<const _ImageData<PixelRGB<float>>> image);

}  // namespace vusk
