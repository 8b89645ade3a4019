// A sampled tone curve applied to a run of floats, the loop of the per-pixel
// tone effects whose channels all go through one curve.
#pragma once

#include <cstdint>

#include "color/Curve.h"

namespace vusk {

// out[k] = curve.evaluate(in[k]) for k in [0, count); eight floats a step
// on AVX2 processors, rounding every value exactly as evaluate does. out may
// be in.
void evaluateCurveRun(const grfx::curve_ext_t& curve, const float* in, float* out, std::int64_t count);

}  // namespace vusk
