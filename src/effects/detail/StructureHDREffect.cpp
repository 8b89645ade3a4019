/*
 * Strengthens or softens fine texture in one call: a guided filter writes its smoothing into the
 * output, then a loop replaces each pixel there with the final one. "Softness" and "Boost" shape
 * the filter alone, and the sign of "Amount" chooses the loop. The filter must finish first, since
 * both loops read the smoothing back from the output.
 */
#include "effects/detail/StructureHDREffect.h"

#include <cstdint>
#include <memory>

#include "effects/EffectChecks.h"
#include "effects/detail/DetailRun.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kSoftness[] = "Softness";
constexpr char kBoost[] = "Boost";
constexpr float kRadiusPerPixel = 0.0061946902f;
constexpr float kSigmaPerBoost = 0.14f;
// The red detail is overlaid at four times the slider's share.
constexpr float kDetailGain = 4.0f;

}  // namespace

SmoothingSettings structureHDRSmoothing(float softness, float boost, float scale, int width) {
    // The radius follows the image width: a mapped softness of 2 at scale 1 gives about 49.6 at
    // width 4000 and 24.8 at 2000.
    return {softness * kRadiusPerPixel * scale * static_cast<float>(width), boost * kSigmaPerBoost};
}

StructureHDREffect::StructureHDREffect() : Effect(effect_id::VUSKStructureHDREffect) { setParametersDefault(); }

std::vector<Parameter> StructureHDREffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kAmount, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kSoftness, 0.0f, 100.0f, 50.0f, false, identity),
            Parameter(kBoost, 0.0f, 100.0f, 50.0f, false, identity)};
}

bool StructureHDREffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    const float amount = getParameterValue(parameters(), kAmount) * 0.01f;
    const float softness = mapParameterValue(parameters(), kSoftness, 0.4f, 4.75f, 1.0f);
    const float boost = mapParameterValue(parameters(), kBoost, 0.001f, 1.0f, 0.423114f);
    const SmoothingSettings smoothing = structureHDRSmoothing(softness, boost, regionScale(ctx), w);

    // The smoothing goes into the output.
    const ConstImageRGBf input = inputApartFromOutput(ctx);
    // The input must lie apart from the output, because the loops below still read it after the
    // filter has overwritten the output.
    guidedFilter(input->data(), ctx.outImage->data(), static_cast<std::size_t>(w), static_cast<std::size_t>(h),
                 smoothing.radius, smoothing.sigma);
    ctx.throwIfStopRequested();

    const PixelRGB<float>* P = input->data();
    PixelRGB<float>* out = ctx.outImage->data();
    if (amount > 0.0f) {
        const float gain = amount * kDetailGain;
        forEachPixelIndex(w, h, [&](std::int64_t i) {
            // Amount 50 makes gain 2, so red 0.6 over a smoothed 0.5 gives B = 0.7; without detail
            // B is 0.5.
            const float B = (P[i].r - out[i].r) * gain + 0.5f;
            out[i] = {overlayBlend(P[i].r, B), overlayBlend(P[i].g, B), overlayBlend(P[i].b, B)};
        });
    } else {
        // Amount 0 also comes here and puts the input back over the smoothing; -25 turns 0.8 over
        // a smoothed 0.4 into 0.7.
        const float toSmooth = -amount;
        forEachPixelIndex(w, h, [&](std::int64_t i) {
            const PixelRGB<float> G = out[i];
            out[i] = {(G.r - P[i].r) * toSmooth + P[i].r, (G.g - P[i].g) * toSmooth + P[i].g,
                      (G.b - P[i].b) * toSmooth + P[i].b};
        });
    }
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::StructureHDREffect, vusk::effect_id::VUSKStructureHDREffect)
