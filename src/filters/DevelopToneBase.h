// The tone part that the develop objects have in common: develop settings
// (current and last applied), the brightest level of the last image, the
// contrast curves and the two colour tables of the raw development, with the
// edge-aware highlight and shadow steps and the tone-curve helpers.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "color/Curve.h"
#include "color/LutRgb.h"
#include "core/ImageData.h"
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

class DevelopToneBase {
public:
    DevelopToneSettings settings;
    // Brightest channel value of the image last developed, at least 1.
    float level = 1.0f;
    // What the last develop run used; the owner compares it with settings to
    // tell which cached stages are stale.
    DevelopToneSettings appliedSettings;
    std::shared_ptr<DevelopLut> colorLut;  // the raw development's colour stage
    std::shared_ptr<DevelopLut> toneLut;   // the raw development's tone stage

    DevelopToneBase();
    // The contrast curve for a positive (up) or negative slider, shared by
    // every tone base and tabulated on first use: listing the effects makes
    // a tone base for each one that holds one, and none of them runs.
    static const grfx::curve_ext_t& contrastCurve(bool up);

    // The largest channel value, or 1 when that is smaller.
    static float maxLevel(const float* pixelData, std::size_t pixelCount);

    // Edge-aware highlight and shadow steps by settings.highlights and
    // settings.shadows; nothing happens when the amount is 0.
    void applyHighlights(std::shared_ptr<_ImageData<PixelRGB<float>>> image, float level, float radiusScale,
                         bool preserveColor) const;
    void applyShadows(std::shared_ptr<_ImageData<PixelRGB<float>>> image, float radiusScale) const;

    // Blend toward the contrast S-curve by |settings.contrast|: inside 0..1
    // channels move toward the curve, between 1 and 2 they stay, beyond they
    // are pulled back toward the range.
    void recoverOverRange(PixelRGB<float>* pixels, std::size_t count) const;
};

// Raw highlight recovery in two calls on one image: the first (firstStep)
// normalises by level, the second (lastStep) restores it.
void applyHighlightRecovery(std::shared_ptr<_ImageData<PixelRGB<float>>> image, float level, float radiusScale,
                            float amount, bool firstStep, bool lastStep, const std::shared_ptr<grfx::curve_t>& curve);
// Raw shadow recovery in two calls, in the square-root domain between them.
void applyHighlightRecovery(std::shared_ptr<_ImageData<PixelRGB<float>>> image, float radiusScale, float amount,
                            bool firstStep, bool lastStep, const std::shared_ptr<grfx::curve_t>& curve);

// Gain curves over the smoothed lightness: 1 at 0, falling toward white for a
// positive amount (highlights), and above 1 in the shadows (50 at black).
std::shared_ptr<grfx::curve_t> makeHighlightsCurve(float amount);
std::shared_ptr<grfx::curve_t> makeShadowsCurve(float amount);

void applyHighlightCurveGuided(PixelRGB<float>* pixels, int width, int height, float radiusScale, float level,
                               bool preserveColor, const std::shared_ptr<grfx::curve_t>& curve);
void applyLumaCurveGuided(PixelRGB<float>* pixels, int width, int height, float radiusScale, float amount,
                          const std::shared_ptr<grfx::curve_t>& curve);
void applyShadowCurveGuided(PixelRGB<float>* pixels, int width, int height, float amount, float radiusScale);

// Negative channels to 0, the first curve hue-preserving, then the second per
// channel; sequential over the run (callers split the image into runs).
void applyDevelopCurves(PixelRGB<float>* pixels, std::size_t count,
                        const std::vector<std::shared_ptr<grfx::curve_ext_t>>& curves);

// The largest and smallest channels go through the curve and the middle one
// keeps its place between them, so the hue survives the tone change.
void applyCurveHuePreserving(float& r, float& g, float& b, const grfx::curve_ext_t& curve);

// Pixel functions for the owners' tone tables.
void applyDevelopExposure(const DevelopToneSettings& settings, PixelRGB<float>* pixels, std::size_t count);
void applyCurvePerChannel(const grfx::curve_ext_t& curve, PixelRGB<float>* pixels, std::size_t count);
inline void keepPixels(PixelRGB<float>*, std::size_t) {}
// The pixel's lightness with the colour's a and b (CIELAB, D50).
void transferChroma(PixelRGB<float>& pixel, PixelRGB<float> colour);

}  // namespace vusk
