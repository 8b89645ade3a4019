/*
 * Tints an image as a coloured filter would. For each pixel processImage builds a filter colour
 * from hue and saturation, scales it by the pixel's HSL lightness, restores that lightness if
 * asked to, and blends the result with the pixel by the amount. Pixels do not depend on each
 * other, and each is copied before its output is written, so input and output may be the same
 * buffer.
 */
#include "effects/color/PhotoFilterEffect.h"

#include <algorithm>
#include <cmath>

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "frame/VuskContext.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kHue[] = "Hue";
constexpr char kSaturation[] = "Saturation";
constexpr char kPreserveLuminosity[] = "PreserveLuminosity";
// Filters this weak may push a pixel out of range: their result is clamped.
constexpr double kClampedSaturation = 0.1;

float identity(float x) { return x; }

}  // namespace

PhotoFilterEffect::PhotoFilterEffect() : Effect(effect_id::VUSKPhotoFilterEffect) { setParametersDefault(); }

std::vector<Parameter> PhotoFilterEffect::defaultParameters() const {
    const auto context = getVuskContext();
    // Without a context the default is 0, which means off.
    const float preserveDefault = context && context->applicationContext == APPLICATION_CONTEXT_1 ? 10.0f : 0.0f;
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kHue, 0.0f, 360.0f, 0.0f, false, identity),
            Parameter(kSaturation, 0.0f, 100.0f, 100.0f, false, identity),
            Parameter(kPreserveLuminosity, 0.0f, 100.0f, preserveDefault, false, identity)};
}

bool PhotoFilterEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const EffectParameters& p = parameters();
    const float amount = mapParameterValue(p, kAmount, 0.0f, 1.0f, 0.5f);
    const float hue = getParameterValue(p, kHue);
    const float saturation = getParameterValue(p, kSaturation) * 0.01f;
    // Acts as a switch: 10 and 100 give the same picture.
    const bool preserve = getParameterValue(p, kPreserveLuminosity) > 0.0f;
    // Returns the input exactly, without the clamp that a weak filter would bring; a NaN amount
    // would otherwise spread to each pixel.
    if (amount == 0.0f || std::isnan(amount)) {
        if (ctx.outImage->data() != ctx.inImage->data()) ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    // The negation makes a NaN saturation count as weak.
    const bool clamped = !(static_cast<double>(saturation) > kClampedSaturation);
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
        const PixelRGB<float> px = in[i];
        const float largest = std::max(std::max(px.r, px.g), px.b);
        // With preserve on, the filter's saturation rises with the square of the largest channel,
        // from half to full: at saturation 1 and a largest channel of 0.5 it is 0.5 * 0.25 + 0.5 =
        // 0.625.
        const float s =
            preserve ? (saturation - saturation * 0.5f) * largest * largest + saturation * 0.5f : saturation;
        PixelRGB<float> filter;
        hsvToRgb(&filter.r, &filter.g, &filter.b, hue, s, 1.0f);
        float h, sl, lightness;
        rgbToHsl(&h, &sl, &lightness, px.r, px.g, px.b);
        PixelRGB<float> q{filter.r * lightness, filter.g * lightness, filter.b * lightness};
        if (preserve) {
            float qh, qs, ql;
            rgbToHsl(&qh, &qs, &ql, q.r, q.g, q.b);
            // Scaling alone darkens: pure red at lightness 0.5 becomes (0.5, 0, 0), whose own
            // lightness is 0.25. Rebuilding it with 0.5 gives (1, 0, 0).
            hslToRgb(&q.r, &q.g, &q.b, qh, qs, lightness);
        }
        PixelRGB<float> r{(q.r - px.r) * amount + px.r, (q.g - px.g) * amount + px.g, (q.b - px.b) * amount + px.b};
        if (clamped) r = clampValue(r);
        out[i] = r;
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::PhotoFilterEffect, vusk::effect_id::VUSKPhotoFilterEffect)
