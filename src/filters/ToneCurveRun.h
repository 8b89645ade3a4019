// A sampled tone curve applied to runs of floats, the loop of the per-pixel
// tone effects whose channels all go through one curve.
#pragma once

#include <cstdint>
#include <vector>

#include "color/Curve.h"

namespace vusk {

// The curve prepared for runs: each table entry is kept beside the step to
// the next one, so that a vector lane reads both with one 8-byte load (on
// some processors two gathers of single floats cost nearly twice one of
// pairs). Preparing costs one pass over the table: hold it across the runs
// of an image.
class CurveRun {
public:
    explicit CurveRun(const grfx::curve_ext_t& curve);

    // out[k] = curve.evaluate(in[k]) for k in [0, count), rounding every
    // value exactly as evaluate does; eight floats a step on AVX2 processors.
    // out may be in.
    void operator()(const float* in, float* out, std::int64_t count) const;

private:
    std::vector<float> pairs_;  // entry, step to the next, for each entry but the guard
    int last_ = 0;              // the highest segment, size - 2
    float knee_, kneeValue_, rise_, run_;
};

}  // namespace vusk
