// The tone part that the develop objects have in common: develop settings
// (current and last applied), the brightest level of the last image, the
// contrast curves and the two colour tables of the raw development, with the
// edge-aware highlight and shadow steps and the tone-curve helpers.
#pragma once

#include <cstddef>

#include "color/LutRgb.h"
#include "core/Types.h"

namespace vusk {

struct DevelopToneSettings {
    float temperature = 5000.0f;  // white balance of the raw development, kelvin
    float tint = 0.0f;
    float exposure = 0.0f;        // stops
    float exposureOffset = 0.0f;  // stops, from the raw source
    float rawHighlights = 0.0f;
    float highlights = 0.0f;
    float rawShadows = 0.0f;
    float shadows = 0.0f;
    float contrast = 0.0f;  // weight of the contrast blend; its sign picks the curve
    // Carried with the settings for the owners; nothing here reads them.
    float spareFactor1 = 1.0f;
    float spareFactor2 = 1.0f;
    bool spareFlag = false;

    bool operator==(const DevelopToneSettings&) const = default;
};

inline float developLuma(const PixelRGB<float>& p) { return 0.299f * p.r + 0.587f * p.g + 0.114f * p.b; }

// The pixel with its luma moved to targetLuma: when darkening the chroma
// shrinks with the luma; when brightening it grows less than the luma, the
// less the more saturated the pixel, so bright colours do not blow out.
PixelRGB<float> setLuminance(const PixelRGB<float>& in, float targetLuma);

// S-curve on 0..1 with steepness |k|: k > 0 adds contrast, k < 0 removes it,
// 0 is the identity; the part of x outside 0..1 passes through unchanged.
float contrastSCurve(float x, float k);

}  // namespace vusk
