// Tone operators on a smooth base: each makes an edge-preserving guided-filter
// base of the image and changes every pixel by a rule of its own value and
// the base at the same place. Radii are fractions of the width (radiusScale 1
// gives 2.25 % of it). Source and destination are distinct buffers of
// width x height packed pixels; 0 pixels leave the destination untouched.
//
// The argument orders differ between the operators and are kept as callers
// know them.
#pragma once

#include <cstdint>

#include "core/Types.h"

namespace vusk {

// Hard light of a base value c with a blend value x; the test is on the blend.
inline float hardLightBlend(float c, float x) {
    return x < 0.5f ? 2.0f * c * x : 1.0f - 2.0f * (1.0f - c) * (1.0f - x);
}

// Brightens (amount > 0) or darkens (amount < 0) each pixel by the power
// base^(-0.65 |amount| (1 - base)) of its max-channel base; darkening works on
// the inverted image and keeps the source's CIELAB chroma. Amount 0 copies.
void applyLocalExposure(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float amount,
                        float radiusScale);

// A highlights pass on the inverted image, then a shadows pass, both on the
// YCbCr luma; the source's saturation is put back. A negative highlights
// amount counts double. At (0, 0) the result is max(src, 0) with the source's
// saturation.
void applyShadowsHighlights(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float highlights,
                            float shadows, float smoothing, float radiusScale);

// Hard light of the clamped image with its base-scaled copy, mixed by amount
// (inverted for a negative amount), keeping only the luma change. Amount 0
// gives the source clamped to [0, 1].
void applyHardLightContrast(const PixelRGB<float>* src, PixelRGB<float>* dst, float amount, float radiusScale,
                            int width, int height);

// Overlay of the image with its grey high-pass detail, limited to a smoothed
// mask of the mid-tone detail. Amount 0 gives the source.
void applyMidtoneDetailOverlay(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, float amount,
                               float smoothing, float radiusScale);

// A [0, 1] mask of where the image differs from its guided smoothing,
// widened by a max filter of radius trunc(5 amount), stretched about 0.5
// and softened by a box of radius trunc(10 amount).
void buildDetailMask(const PixelRGB<float>* image, float* mask, std::uint64_t width, std::uint64_t height,
                     float amount);

// 0.299 r + 0.587 g + 0.114 b of every pixel.
void computeLuma(const PixelRGB<float>* image, float* luma, int width, int height);

// The median of the (2 radius + 1)^2 window of each channel of an 8-bit
// four-channel image.
void medianFilterFourChannel(std::uint8_t* dst, const std::uint8_t* src, int width, int height, int radius);

}  // namespace vusk
