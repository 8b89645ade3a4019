// Local tone changes guided by a soft luminance mask: a mask plane derived
// from the image is smoothed by a guided filter whose radius follows the
// image width, and each pixel's luma is remapped by an exponent that depends
// on the smoothed mask there, so large dark or bright regions move together
// while edges stay sharp. A mask value that is not above the smallest normal
// float leaves its pixel unchanged.
//
// src and dst are different packed buffers of width x height pixels.
#pragma once

#include "core/Types.h"

namespace vusk {

// Two passes (the dark tones on the inverted image, then the rest on the
// result), then every pixel gets back the HSV saturation of src. Channels
// above 1 are carried through the dark-tone pass unchanged.
void guidedSkinSmooth(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float shadows,
                      float highlights, float strength, float radiusScale);

// Lifts the tones below the white level white, guided by the full-resolution
// filter; amount 0 copies src.
void guidedShadowLift(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float amount,
                      float strength, float radiusScale, float white);

// Remaps luma guided by the full-resolution filter of the luma plane, then
// restores the HSV saturation of src.
void guidedHighlightPass(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float amount,
                         float strength, float radiusScale);

// HSV with the hue counted in sectors 0 .. 6 (red 0, green 2, blue 4) and
// saturation (max - min) / max; a grey has hue and saturation 0.
void rgbToHsvSectors(float r, float g, float b, float* h, float* s, float* v);
// The inverse; s <= 0 gives (v, v, v) whatever the hue.
void hsvSectorsToRgb(float h, float s, float v, float* r, float* g, float* b);

}  // namespace vusk
