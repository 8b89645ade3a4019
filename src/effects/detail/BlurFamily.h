// What the blur family's effects share: how far a pixel of the call's input
// reaches in the full-size source, and the mix of a filtered image with the
// call's input.
#pragma once

#include "processing/Effect.h"

namespace vusk {

// The width of the call's source image over the width of its region: how many
// source pixels one input pixel spans when the input shows the region. 1 when
// the call has no source image or its region has no width, so that radii
// derived from it stay finite.
float sourceToRegionScale(const EffectCallContext& ctx);

// out = (out - in) * amount + in for every channel of width x height pixels,
// in parallel: amount 0 gives the input back, 1 leaves out as it is.
void mixWithInput(const PixelRGB<float>* in, PixelRGB<float>* out, int width, int height, float amount);

}  // namespace vusk
