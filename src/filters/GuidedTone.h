// Local tone changes guided by a soft luminance mask: a mask plane derived
// from the image is smoothed by a guided filter whose radius follows the
// image width, and each pixel's luma is remapped by an exponent that depends
// on the smoothed mask there, so large dark or bright regions move together
// while edges stay sharp. A mask value that is not above the smallest normal
// float leaves its pixel unchanged.
//
// src and dst are different packed buffers of width x height pixels.
#pragma once

#include <cmath>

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
// saturation (max - min) / max; a grey has hue and saturation 0. Inline: the
// tone passes run it once or twice a pixel.
inline void rgbToHsvSectors(float r, float g, float b, float* h, float* s, float* v) {
    float mx = r, mn = r;
    if (g > mx) mx = g;
    if (b > mx) mx = b;
    if (g < mn) mn = g;
    if (b < mn) mn = b;
    const float d = mx - mn;
    *v = mx;
    if (!(d > 0.0f)) {
        *h = 0.0f;
        *s = 0.0f;
        return;
    }
    float hue;
    if (r == mx) {
        hue = (g - b) / d;
        if (hue < 0.0f) hue += 6.0f;
    } else if (g == mx) {
        hue = (b - r) / d + 2.0f;
    } else {
        hue = (r - g) / d + 4.0f;
    }
    *h = hue;
    *s = d / mx;
}

// The inverse; s <= 0 gives (v, v, v) whatever the hue.
inline void hsvSectorsToRgb(float h, float s, float v, float* r, float* g, float* b) {
    if (s <= 0.0f || !std::isfinite(h)) {
        // A hue that is no number has no colour to give; the value stays.
        *r = *g = *b = v;
        return;
    }
    // Whole turns off; exact, and bounded in time for any finite hue.
    h = std::fmod(h, 6.0f);
    if (h < 0.0f) h += 6.0f;
    int i = static_cast<int>(h);
    if (i > 5) i = 5;  // a tiny negative hue plus 6 rounds to 6
    const float f = h - static_cast<float>(i);
    const float p = (1.0f - s) * v;
    const float q = (1.0f - f * s) * v;
    const float t = (1.0f - (1.0f - f) * s) * v;
    switch (i) {
        case 0:
            *r = v;
            *g = t;
            *b = p;
            break;
        case 1:
            *r = q;
            *g = v;
            *b = p;
            break;
        case 2:
            *r = p;
            *g = v;
            *b = t;
            break;
        case 3:
            *r = p;
            *g = q;
            *b = v;
            break;
        case 4:
            *r = t;
            *g = p;
            *b = v;
            break;
        default:
            *r = v;
            *g = p;
            *b = q;
            break;
    }
}

}  // namespace vusk
