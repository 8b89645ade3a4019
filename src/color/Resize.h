// Resampling and warping of plain interleaved pixel buffers (no row padding).
// Every resize of an image buffer goes through resizeIpp.
#pragma once

#include "core/Types.h"

namespace vusk {

enum InterpolationType : int {
    INTERPOLATION_AUTO = 0,  // chosen per call from sizes, pixel format and flag
    INTERPOLATION_NEAREST = 1,
    INTERPOLATION_LINEAR = 2,
    INTERPOLATION_CUBIC = 3,    // Catmull-Rom (B = 0, C = 0.5)
    INTERPOLATION_LANCZOS = 4,  // two lobes
    INTERPOLATION_SUPER = 5,    // area averaging, shrinking only
};

// The method a resize runs: an InterpolationType of 1..5, or 0 when the
// requested value names no method.
struct ResizeChoice {
    InterpolationType method = INTERPOLATION_AUTO;
    bool antialiasing = false;
    bool operator==(const ResizeChoice&) const = default;
};

// What resizeIpp would run for these arguments (automatic mode resolved).
ResizeChoice chooseResizeMethod(_Size<int> srcSize, _Size<int> dstSize, int format, bool flag,
                                InterpolationType interpolation, const _Rect<int>& roi = {});

// Resamples the roi of src (the empty rectangle: all of src) into the whole of
// dst. format is the pixel layout: 1 one float channel, 3 RGB float, 4 RGBA
// float, 0 RGB of 8-bit channels. flag chooses quality in automatic mode and
// is the antialiasing switch otherwise. A roi that does not lie inside src is
// refused ("Wrong rect parameter") and nothing is written; when the chosen
// method cannot run, a nearest-neighbour resize of the roi fills dst.
// Returns true when dst was filled.
bool resizeIpp(const void* src, _Size<int> srcSize, void* dst, _Size<int> dstSize, int format, bool flag,
               InterpolationType interpolation = INTERPOLATION_AUTO, const _Rect<int>& roi = {});

// Rotates a three-channel float buffer by angle degrees about the origin and
// shifts it by (xShift, yShift), bilinearly: dst(R p + shift) = src(p).
// Uncovered pixels repeat the edge when border is set, else become 0.
bool warpAffineIpp(const void* src, _Size<int> srcSize, void* dst, _Size<int> dstSize, float angle, int xShift,
                   int yShift, bool border);
// The same warp of one float channel: each channel of warpAffineIpp's result,
// bit for bit, for a third of the memory.
bool warpAffinePlane(const float* src, _Size<int> srcSize, float* dst, _Size<int> dstSize, float angle, int xShift,
                     int yShift, bool border);

// Declared for callers of the full filter set; it convolves nothing, says so
// on standard output and returns false.
bool imageConvolutionIpp(const void* src, void* dst, _Size<int> size, const float* kernel, _Size<int> kernelSize);

}  // namespace vusk
