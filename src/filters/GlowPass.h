// A glow: the light above a threshold, blurred over a distance that follows
// the image width, recoloured and screened over the image.
#pragma once

#include "core/Types.h"

namespace vusk {

// src and dst are width x height packed pixels and must not overlap.
// size and scale set the blur radius (trunc(scale * size * width * 9/1024),
// at least 1); a pixel feeds the glow when r + g + b exceeds 3 * threshold.
// saturation scales the glow's chroma, warmth tints it (see applyWarmth), and
// opacity 0 leaves dst equal to src.
void glowPass(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float size, float opacity,
              float scale, float threshold, float warmth, float saturation);

}  // namespace vusk
