// Whites and blacks tone curves on the luma of an image.
//
// The whites curve lifts or lowers the upper tones with black fixed, the
// blacks curve (its mirror image) deepens or lifts the lower tones with white
// fixed. Each pixel is scaled by the ratio of new to old luma, so hue and
// relative saturation survive.
#pragma once

#include "core/Types.h"

namespace vusk {

// The whites curve at x (clamped to 0..1) for an amount in -1..1; t in -1..1
// tells how bright the image is overall (about -1 dark, +1 bright) and
// softens the lift of bright images.
float whitesCurve(float x, float amount, float t);
// The blacks curve at x (clamped to 0..1) for an amount in -1..1.
float blacksCurve(float x, float amount);

// dst = src with the whites and blacks amounts applied (0 leaves a pixel
// alone up to about 1e-5). level is the median luma of the picture in 0..1.
// With saturationFix and deepened blacks, the chroma grows with how much a
// pixel was darkened. dst may be src.
void applyShadowHighlightCurves(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, float blacks,
                                float whites, float level, bool saturationFix);

}  // namespace vusk
