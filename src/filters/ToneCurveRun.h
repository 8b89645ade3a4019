// A sampled tone curve applied to runs of floats, the loop of the per-pixel
// tone effects whose channels all go through one curve.
#pragma once

#include <cstdint>
#include <vector>

#include "color/Curve.h"
#include "core/Types.h"

namespace vusk {

// The curve prepared for runs: each table entry is kept beside the step to
// the next one, so that a vector lane reads both with one 8-byte load
// instead of two reads of single floats. Preparing costs one pass over the
// table: hold it across the runs of an image.
class CurveRun {
public:
    explicit CurveRun(const grfx::curve_ext_t& curve);

    // The run of curve.lookup: the table alone, no knee, so values above 1
    // come back as the last entry.
    static CurveRun lookupOf(const grfx::curve_t& curve);

    // out[k] = curve.evaluate(in[k]) (or curve.lookup(in[k]) for a run made
    // by lookupOf) for k in [0, count), rounding every value exactly as those
    // do; eight floats a step on AVX2 processors. out may be in.
    void operator()(const float* in, float* out, std::int64_t count) const;

    // Every channel of count pixels through the run, on this thread. out may be in.
    void span(const PixelRGB<float>* in, PixelRGB<float>* out, std::int64_t count) const;

    // Every channel of the width x height pixels through the run, runs of
    // pixels on all cores. out may be in.
    void pixels(const PixelRGB<float>* in, PixelRGB<float>* out, int width, int height) const;

private:
    // knee: the input above which the line from kneeValue to endValue holds.
    CurveRun(const std::vector<float>& values, float knee, float kneeValue, float endValue);

    std::vector<float> pairs_;  // entry, step to the next, for each entry but the guard
    int last_ = 0;              // the highest segment, size - 2
    float knee_, kneeValue_, rise_, run_;
};

}  // namespace vusk
