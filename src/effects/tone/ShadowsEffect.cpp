#include "effects/tone/ShadowsEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "color/SCurve.h"
#include "core/MemoryManager.h"
#include "effects/EffectChecks.h"
#include "effects/PreviewScale.h"
#include "filters/GaussianApprox.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kShadows[] = "Shadows";
// The slider's full travel moves the curve's gain by at most 0.2.
constexpr float kGainPerUnit = 0.002f;
// Radii as shares of the whole image's width, so a preview region and the
// full-size export smooth over the same part of the picture.
constexpr float kBlurRadiusShare = 0.0044247787f;
constexpr float kGuidedRadiusShare = 0.020389382f;
constexpr float kGuidedSigma = 0.04f;
// The S-curve's stretch about mid-grey.
constexpr float kCurveScale = 0.8f;
constexpr float kCurvePivot = 0.5f;
// Detail above the guided base is boosted this much inside the mask.
constexpr float kDetailGain = 5.2f;
constexpr float kThird = 0.33333334f;

// 1 for black, falling to 0 at a channel mean of 0.25.
float shadowMask(const PixelRGB<float>& p) { return clampUnit((1.0f - (p.g + p.r + p.b) * kThird) * 4.0f - 3.0f); }

}  // namespace

ShadowsEffect::ShadowsEffect() : Effect(effect_id::VUSKShadowsEffect) { setParametersDefault(); }

std::vector<Parameter> ShadowsEffect::defaultParameters() const {
    return {Parameter(kShadows, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool ShadowsEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    const std::int64_t n = static_cast<std::int64_t>(w) * h;
    const float s = getParameterValue(parameters(), kShadows) * kGainPerUnit;
    if (s == 0.0f || std::isnan(s) || n == 0) {
        if (n > 0) ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    const float k = previewScaleOf(ctx);
    const int r1 = static_cast<int>(k * kBlurRadiusShare * static_cast<float>(w));
    const float r2 = k * kGuidedRadiusShare * static_cast<float>(w);

    const std::uint64_t rgbBytes = static_cast<std::uint64_t>(n) * sizeof(PixelRGB<float>);
    PixelRGB<float>* out = ctx.outImage->data();
    // The input is read again for the blend; when the output is the input
    // buffer it is kept aside first.
    const bool inPlace = static_cast<const void*>(out) == static_cast<const void*>(ctx.inImage->data());
    std::optional<PoolBlock> saved;
    if (inPlace) {
        saved.emplace(rgbBytes);
        std::memcpy(saved->as<PixelRGB<float>>(), ctx.inImage->data(), rgbBytes);
    }
    const PixelRGB<float>* in = inPlace ? saved->as<PixelRGB<float>>() : ctx.inImage->data();

    // The smoothed input drives the gain; afterwards the same buffer holds the
    // guided base of the toned image.
    PoolBlock smoothBlock(rgbBytes);
    PixelRGB<float>* smooth = smoothBlock.as<PixelRGB<float>>();
    gaussianApproxBlur(smooth, in, w, h, r1);
    // A stop is seen between the passes over the picture.
    ctx.throwIfStopRequested();

    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const float m = (smooth[i].g + smooth[i].r + smooth[i].b) * kThird;
        const float gain = (1.0f - m) * s + 1.0f;
        const PixelRGB<float> x = in[i];
        out[i] = {applySCurveGain(x.r, gain, kCurveScale, kCurvePivot),
                  applySCurveGain(x.g, gain, kCurveScale, kCurvePivot),
                  applySCurveGain(x.b, gain, kCurveScale, kCurvePivot)};
    });
    PixelRGB<float>* base = smooth;
    guidedFilter(out, base, static_cast<std::size_t>(w), static_cast<std::size_t>(h), r2, kGuidedSigma);
    ctx.throwIfStopRequested();
    // The mask is made after the guided filter, in pages its temporaries
    // gave back, so that it does not add to the run's peak.
    PoolBlock maskBlock(static_cast<std::uint64_t>(n) * sizeof(float), PoolBlock::InIdleBlock{});
    float* mask = maskBlock.as<float>();
    forEachPixelIndex(w, h, [&](std::int64_t i) { mask[i] = shadowMask(in[i]); });
    gaussianApproxBlur(mask, mask, w, h, r1);
    ctx.throwIfStopRequested();

    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const float d = mask[i];
        const auto channel = [d](float t, float a, float b) {
            const float detail = clampUnit(a + (t - a) * kDetailGain);
            return b + (detail - b) * d;
        };
        out[i] = {channel(out[i].r, base[i].r, in[i].r), channel(out[i].g, base[i].g, in[i].g),
                  channel(out[i].b, base[i].b, in[i].b)};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ShadowsEffect, vusk::effect_id::VUSKShadowsEffect)
