/*
 * Raises or lowers saturation by comparing a pixel with a contrast-curved copy of itself.
 * applyColorContrast weights three straight lines by the pixel's mean, converts both copies to HSV
 * and rebuilds the colour from the input's hue and value with the copy's saturation. The two HSV
 * helpers use the same sector scale and must stay matched. processImage drives only the upper and
 * middle curves, both with the one slider.
 */
#include "effects/color/ColorContrastEffect.h"

#include <algorithm>
#include <cmath>

#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kColorContrast[] = "Color Contrast";
// How far each bell reaches: e in exp(-(d x e)^2).
constexpr double kBellWidth = 2.718281828459045;
// Serves both as the centre of the middle bell and as the neutral position of the three curves.
constexpr float kMiddle = 0.5f;

// Falls off quickly from 1 at distance 0: about 0.158 at 0.5 and 0.0006 at 1.
inline float bell(float distance) {
    const double d = static_cast<double>(distance) * kBellWidth;
    return clampUnit(static_cast<float>(std::exp(-(d * d))));
}

}  // namespace

void rgbToHsvSector(float r, float g, float b, float& hue, float& saturation, float& value) {
    value = std::max(std::max(r, g), b);
    const float c = value - std::min(std::min(r, g), b);
    // Written as a negation so that a NaN spread also leaves through the grey exit, before any
    // division by c.
    if (!(c > 0.0f)) {
        hue = 0.0f;
        saturation = 0.0f;
        return;
    }
    if (r == value) {
        hue = (g - b) / c;
        // Reds leaning to blue come out negative and move to the end of the circle: (1, 0, 0.5)
        // gives -0.5, then 5.5.
        if (hue < 0.0f) hue += 6.0f;
    } else if (g == value) {
        hue = (b - r) / c + 2.0f;
    } else {
        hue = (r - g) / c + 4.0f;
    }
    saturation = c / value;
}

void hsvSectorToRgb(float hue, float saturation, float value, float& r, float& g, float& b) {
    if (!(saturation > 0.0f)) {
        r = g = b = value;
        return;
    }
    hue = std::fmod(hue, 6.0f);
    // fmod keeps the sign of its first argument. Adding 6 to a tiny negative hue can round to
    // exactly 6, which the next check turns into 0.
    if (hue < 0.0f) hue += 6.0f;
    // An infinite or NaN hue (from infinite channels) would index no sector.
    if (!(hue >= 0.0f && hue < 6.0f)) hue = 0.0f;
    const int sector = static_cast<int>(hue);
    const float f = hue - static_cast<float>(sector);
    const float p = (1.0f - saturation) * value;
    const float t = (1.0f - (1.0f - f) * saturation) * value;
    const float q = (1.0f - f * saturation) * value;
    // The strongest channel gets value and the weakest p; the third rises with t in even sectors
    // and falls with q in odd ones.
    switch (sector) {
        case 0: r = value, g = t, b = p; break;
        case 1: r = q, g = value, b = p; break;
        case 2: r = p, g = value, b = t; break;
        case 3: r = p, g = q, b = value; break;
        case 4: r = t, g = p, b = value; break;
        default: r = value, g = p, b = q; break;
    }
}

void applyColorContrast(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float upperAmount,
                        float upperPosition, float middleAmount, float middlePosition, float lowerAmount,
                        float lowerPosition) {
    // The upper pivot cannot pass 1; the excess goes into the amount instead. Position 0.75 gives
    // u = 1.5, so the amount grows by half and the pivot stays at 1.
    float u = 2.0f * upperPosition;
    if (u > 1.0f) {
        upperAmount *= u;
        u = 1.0f;
    }
    const float gainU = 1.0f + 0.7f * upperAmount;
    const float gainM = 1.0f + 0.7f * middleAmount;
    const float pivotM = middlePosition;
    // The mirror case at the dark end: position 0.25 gives q = -0.5, so the amount is multiplied
    // by 1.5 and the pivot is held at 0.
    float q = 2.0f * lowerPosition - 1.0f;
    if (!(q >= 0.0f)) {
        lowerAmount *= 1.0f - q;
        q = 0.0f;
    }
    const float gainL = 1.0f + 0.5f * lowerAmount;

    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const PixelRGB<float> p = src[i];
        const float m = ((p.g + p.r) + p.b) * 0.33333334f;
        const float wL = bell(m);
        const float wM = bell(2.0f * (m - kMiddle));
        const float wU = bell(m - 1.0f);
        // The three weights do not sum to 1 by themselves: at a mean of 0.5 they are about 0.158,
        // 1 and 0.158. Without this factor, zero amounts would not return the input value.
        const float n = 1.0f / ((wU + wM) + wL);
        auto curve = [&](float v) {
            return ((((v - u) * gainU + u) * wU + ((v - pivotM) * gainM + pivotM) * wM) + ((v - q) * gainL + q) * wL) *
                   n;
        };
        float h1, s1, v1, h, s, v;
        // Only s1 is used from the curved copy; h1 and v1 are dropped.
        rgbToHsvSector(curve(p.r), curve(p.g), curve(p.b), h1, s1, v1);
        rgbToHsvSector(p.r, p.g, p.b, h, s, v);
        PixelRGB<float> out;
        hsvSectorToRgb(h, s1, v, out.r, out.g, out.b);
        dst[i] = out;
    });
}

ColorContrastEffect::ColorContrastEffect() : Effect(effect_id::VUSKColorContrastEffect) { setParametersDefault(); }

std::vector<Parameter> ColorContrastEffect::defaultParameters() const {
    return {Parameter(kColorContrast, 0.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool ColorContrastEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    // At k = 1 the upper and middle gains are both 1.7. The lower amount of 0 gives gain 1 about
    // pivot 0, so that curve returns its input.
    const float k = mapParameterValue(parameters(), kColorContrast, 0.0f, 1.0f);
    applyColorContrast(ctx.inImage->data(), ctx.outImage->data(), ctx.inImage->width(), ctx.inImage->height(), k,
                       kMiddle, k, kMiddle, 0.0f, kMiddle);
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ColorContrastEffect, vusk::effect_id::VUSKColorContrastEffect)
