/*
 * Adds detail to the input, taken as the developed image minus a guided-filter smoothing of it.
 * The sliders split into two groups: softness and boost shape the smoothed image, which is cached
 * under them and the region, while the amount only sets the strength in the final pixel loop. That
 * loop reads input, developed and smoothed images at the same index, so all three must have the
 * same size.
 */
#include "effects/detail/StructureEffect.h"

#include <algorithm>
#include <cstdint>

#include "effects/EffectChecks.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kSoftness[] = "Softness";
constexpr char kBoost[] = "Boost";
// The radius per pixel of width and unit softness, taken twice.
constexpr float kRadiusPerPixel = 0.0050973454f;
constexpr float kSigmaPerBoost = 0.04f;
// Keeps the luma ratio finite on black pixels; the float nearest 1/65535.
constexpr float kLumaFloor = 1.5259022e-5f;
// The share of the luma ratio's departure from 1 that reaches the detail.
constexpr float kRatioShare = 0.95f;

// The floor goes on both sides of the ratio, so two black pixels compare as 1 rather than 0 / 0.
float flooredLuma(const PixelRGB<float>& p) { return clampUnit(luma(p)) + kLumaFloor; }

}  // namespace

SmoothingSettings structureSmoothing(float softness, float boost, float scale, int width) {
    // Softness 2 at scale 1 and width 1000 gives a radius of about 20.4; boost 1 gives sigma 0.04.
    return {(softness * kRadiusPerPixel + softness * kRadiusPerPixel) * scale * static_cast<float>(width),
            boost * kSigmaPerBoost};
}

namespace {

// "Amount" on [0, 1.5] with 0.5 at the slider's 0, where the effect is off.
float structureLevel(float amount) {
    const float a = amount * 0.01f;
    return a >= 0.0f ? a + 0.5f : 0.5f * a + 0.5f;
}

}  // namespace

float structureStrength(float amount) {
    const float a = structureLevel(amount);
    // The slope is steeper above the middle: amounts of -100, -50, 50 and 100 give 0, 0.5, 4 and
    // 7. The result is never negative within the slider's range, so detail is never subtracted.
    return a > 0.5f ? 2.0f * (3.0f * (a - 0.5f)) + 1.0f : 2.0f * a;
}

StructureEffect::StructureEffect() : CachedDetailEffect(effect_id::VUSKStructureEffect) { setParametersDefault(); }

std::vector<Parameter> StructureEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kAmount, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kSoftness, 0.0f, 100.0f, 50.0f, false, identity),
            Parameter(kBoost, 0.0f, 100.0f, 30.0f, false, identity)};
}

bool StructureEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float amount = getParameterValue(parameters(), kAmount);
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    // The exact comparison holds because an amount of 0 yields exactly 0.5. Leaving here avoids
    // computing a smoothed image that would go unused.
    if (structureLevel(amount) == 0.5f) {
        std::copy_n(ctx.inImage->data(), ctx.inImage->area(), ctx.outImage->data());
        return true;
    }
    const float softness = mapParameterValue(parameters(), kSoftness, 0.2f, 4.0f, 2.0f);
    const float boost = mapParameterValue(parameters(), kBoost, 0.1f, 2.0f, 1.0f);
    const SmoothingSettings smoothing = structureSmoothing(softness, boost, regionScale(ctx), w);
    const ConstImageRGBf developed = developedOrInput(ctx, _ctx.get());

    // Whatever slider value the smoothing uses has to be in this key. The amount is left out, so
    // moving it alone reuses the smoothed image.
    const auto G = resultFor(Key{regionKeyOf(ctx), softness, boost}, [developed, smoothing] {
        auto smoothed = std::make_shared<_ImageData<PixelRGB<float>>>(developed->size(), developed->colorProfileType());
        guidedFilter(developed->data(), smoothed->data(), static_cast<std::size_t>(developed->width()),
                     static_cast<std::size_t>(developed->height()), smoothing.radius, smoothing.sigma);
        return smoothed;
    });

    const float s = structureStrength(amount);
    const PixelRGB<float>* I = ctx.inImage->data();
    const PixelRGB<float>* D = developed->data();
    const PixelRGB<float>* S = G->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        // Equal lumas give 1. A developed luma of 0.4 over an input of 0.5 gives about -0.2 * 0.95
        // + 1 = 0.81, which shrinks the added detail.
        const float r = (flooredLuma(D[i]) / flooredLuma(I[i]) - 1.0f) * kRatioShare + 1.0f;
        // The sum is not clamped, so channels may leave 0..1.
        out[i] = {(D[i].r - S[i].r) * s * r + I[i].r, (D[i].g - S[i].g) * s * r + I[i].g,
                  (D[i].b - S[i].b) * s * r + I[i].b};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::StructureEffect, vusk::effect_id::VUSKStructureEffect)
