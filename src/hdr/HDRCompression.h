// HDR tone compression: dark regions are lifted by a gain of their locally
// smoothed luminance in seven passes of growing radius, so local contrast
// survives while the range shrinks; with a weight plane, pixels brighter than
// it are pulled toward it and darker ones raised; the fine detail is doubled.
// Luminance changes keep the chroma direction and gain less chroma where the
// colour is strong.
#pragma once

#include "core/Types.h"

namespace vusk {

// In place on width x height pixels. weights (one per pixel, in [0, 1]) may
// be null, which skips the two weight passes. Sizes that are not positive do
// nothing.
void HDRCompressionEffect(PixelRGB<float>* image, const float* weights, int width, int height, float radiusControl,
                          float weightInfluence, float scale);

// The pixel with luminance target: chroma scaled with the luminance ratio
// (both held below 0.85), less when brightening a strongly coloured pixel.
PixelRGB<float> setPixelLuminance(const PixelRGB<float>& pixel, float target);

// The stages of HDRCompressionEffect, in its order. hdrTonePasses runs the
// first passes of the seven (all by default).
void hdrTonePasses(PixelRGB<float>* image, int width, int height, float radiusControl, float scale, int passes = 7);
void hdrFirstWeightPass(PixelRGB<float>* image, const float* weights, int width, int height, float weightInfluence,
                        float scale);
void hdrDetailPass(PixelRGB<float>* image, int width, int height, float scale);
void hdrSecondWeightPass(PixelRGB<float>* image, const float* weights, int width, int height);

// The gain of a smoothed luminance x: x^((x - 1) * 0.18525) below 1, 1 above,
// 0 where that is not finite.
float hdrCompressionGain(float x);

}  // namespace vusk
