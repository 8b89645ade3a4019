// Local brightening and darkening: every pixel is multiplied by a gain read
// from a tone curve at the edge-preserving smoothed brightness of its
// neighbourhood, so dark regions are lifted strongly and bright ones hardly,
// without the gain bleeding across edges. Darkening brightens the inverted
// image and inverts the result back.
#pragma once

#include "core/Types.h"

namespace vusk {

// The gain at smoothed brightness x for a strength in 0..1: x^((1 - e)(x - 1))
// with e = 1 - 0.65 strength, and 50 for black (x below the smallest normal
// float, or not a number).
float dynBrightnessGain(float x, float strength);

// dst = src brightened (amount >= 0) or darkened (amount < 0) with strength
// |amount|; the smoothing radius is 2.25 % of width times scale. Brightening
// scales channels without clamping; darkening works on the channels clamped
// to 0..1. dst may be src. An empty image writes nothing.
void applyDynBrightness(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float amount,
                        float scale);

}  // namespace vusk
