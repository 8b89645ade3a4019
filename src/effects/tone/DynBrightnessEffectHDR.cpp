#include "effects/tone/DynBrightnessEffectHDR.h"

#include <algorithm>
#include <cmath>

#include "color/ColorConversions.h"
#include "core/MemoryManager.h"
#include "effects/EffectChecks.h"
#include "effects/PreviewScale.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kSmartTone[] = "Smart Tone";
constexpr float kSmallestNormal = 1.17549435e-38f;
// The smoothing radius as a share of the whole picture's width.
constexpr float kRadiusShare = 0.0225f;

}  // namespace

float smartToneAmount(float value) { return value >= 0.0f ? value * 0.0095f : value * 0.01f; }

DynBrightnessEffectHDR::DynBrightnessEffectHDR() : Effect(effect_id::VUSKDynBrightnessEffectHDR) {
    setParametersDefault();
}

std::vector<Parameter> DynBrightnessEffectHDR::defaultParameters() const {
    return {Parameter(kSmartTone, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool DynBrightnessEffectHDR::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = smartToneAmount(getParameterValue(parameters(), kSmartTone));
    const bool darken = a < 0.0f;
    // Darkening works on inverted values, so the same brightening gain lowers them.
    const auto f = [darken](float x) { return darken ? (2.0f - x) * 0.5f : x; };
    const float scale = previewScaleOf(ctx);
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (n == 0) return true;
    // Each pixel of the input is read before the output's pixel at the same
    // place is written, and no other: the output may be the input's storage.
    const PixelRGB<float>* src = ctx.inImage->data();
    PixelRGB<float>* dst = ctx.outImage->data();

    PoolBlock brightness(n * sizeof(float));
    PoolBlock smoothed(n * sizeof(float));
    float* P = brightness.as<float>();
    float* Q = smoothed.as<float>();
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const PixelRGB<float> c = src[i];
        P[i] = std::max({f(c.r), f(c.g), f(c.b)});
    });
    guidedFilter(P, Q, static_cast<std::size_t>(w), static_cast<std::size_t>(h),
                 static_cast<float>(w) * kRadiusShare * scale, (1.5f * std::fabs(a) + 1.0f) * 0.04f);
    const float k = 1.0f - 0.65f * std::fabs(a);
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const PixelRGB<float> c = src[i];
        float r = f(c.r), g = f(c.g), b = f(c.b);
        if (P[i] > kSmallestNormal && Q[i] > kSmallestNormal) {
            const float y = ((1.0f - k) * Q[i] + k) - 1.0f;
            const float gain = std::pow(Q[i], y);
            r *= gain, g *= gain, b *= gain;
        }
        if (darken) {
            // The new lightness with the input's own chroma.
            float l0, a0, b0, l1, a1, b1;
            tolvaRgbToLab(&l0, &a0, &b0, c.r, c.g, c.b);
            tolvaRgbToLab(&l1, &a1, &b1, 2.0f - 2.0f * r, 2.0f - 2.0f * g, 2.0f - 2.0f * b);
            PixelRGB<float> out;
            labToTolvaRgb(&out.r, &out.g, &out.b, l1, a0, b0);
            dst[i] = out;
        } else {
            dst[i] = {r, g, b};
        }
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DynBrightnessEffectHDR, vusk::effect_id::VUSKDynBrightnessEffectHDR)
