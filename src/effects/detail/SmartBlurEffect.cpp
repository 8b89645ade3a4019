#include "effects/detail/SmartBlurEffect.h"

#include <memory>

#include "core/MemoryManager.h"
#include "effects/EffectChecks.h"
#include "effects/detail/BlurFamily.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kSmooth[] = "Smooth";
constexpr char kBoost[] = "Boost";
constexpr float kPercent = 0.01f;
// Window radii as fractions of the source width: about 1/1000, 1/400 and 1/50.
constexpr float kNarrowPerWidth = 0.00099609373f;
constexpr float kMediumPerWidth = 0.0023984376f;
constexpr float kWidePerWidth = 0.020389382f;
// The guided filter's eps is sigma squared: these set how strong an edge must
// be to survive, with a floor so that sigma never reaches 0.
constexpr float kSigmaPerSlider = 0.04f;
constexpr float kSigmaFloor = 0.0004f;

}  // namespace

SmartBlurEffect::SmartBlurEffect() : Effect(effect_id::VUSKSmartBlurEffect) { setParametersDefault(); }

std::vector<Parameter> SmartBlurEffect::defaultParameters() const {
    auto identity = [](float x) { return x; };
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kSmooth, 0.0f, 200.0f, 100.0f, false, identity),
            Parameter(kBoost, 0.0f, 100.0f, 0.0f, false, identity)};
}

SmartBlurPasses smartBlurPasses(const EffectCallContext& ctx, const EffectParameters& parameters) {
    const float s = getParameterValue(parameters, kSmooth) * kPercent;
    const float b = getParameterValue(parameters, kBoost) * kPercent;
    const float width = ctx.inImage ? static_cast<float>(ctx.inImage->width()) : 0.0f;
    const float k = sourceToRegionScale(ctx);
    SmartBlurPasses passes{};
    passes.narrowRadius = k * kNarrowPerWidth * width;
    passes.mediumRadius = k * kMediumPerWidth * width;
    passes.wideRadius = k * kWidePerWidth * width;
    passes.smoothSigma = s > 0.0f ? s * kSigmaPerSlider + kSigmaFloor : 0.0f;
    passes.boostSigma = b > 0.0f ? (b * kSigmaPerSlider + b * kSigmaPerSlider) + kSigmaFloor : 0.0f;
    return passes;
}

bool SmartBlurEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = getParameterValue(parameters(), kAmount) * kPercent;
    const SmartBlurPasses passes = smartBlurPasses(ctx, parameters());
    if (a == 0.0f || (passes.smoothSigma == 0.0f && passes.boostSigma == 0.0f)) {
        // The mix would give the input back unchanged.
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    const int width = ctx.inImage->width(), height = ctx.inImage->height();
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    // The first pass reads the input and writes the output, the others work
    // in place on the output; the input stays for the mix unless the call
    // shares one buffer for both, which then needs a saved copy.
    std::unique_ptr<PoolBlock> saved;
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    if (in == out && a != 1.0f) {
        saved = std::make_unique<PoolBlock>(ctx.inImage->sizeInBytes());
        copyPixels(in, saved->as<PixelRGB<float>>(), width, height);
        in = saved->as<PixelRGB<float>>();
    }
    const PixelRGB<float>* from = in;
    // A pass that refuses its radius leaves the output as it was: the input
    // goes there first.
    if (!guidedFilterTakesRadius(w, h, passes.smoothSigma > 0.0f ? passes.narrowRadius : passes.wideRadius)) {
        if (out != ctx.inImage->data()) copyPixels(ctx.inImage->data(), out, width, height);
        from = out;
    }
    // A stop is seen between the passes, each a slide over the whole picture.
    // The mix rides on the last pass where that pass runs.
    bool mixed = false;
    const auto pass = [&](const PixelRGB<float>* src, float radius, float sigma, bool last) {
        if (last && a != 1.0f && guidedFilterTakesRadius(w, h, radius)) {
            guidedFilterMixed(src, out, w, h, radius, sigma, in, a);
            mixed = true;
        } else {
            guidedFilter(src, out, w, h, radius, sigma);
        }
        ctx.throwIfStopRequested();
    };
    const bool boost = passes.boostSigma > 0.0f;
    if (passes.smoothSigma > 0.0f) {
        pass(from, passes.narrowRadius, passes.smoothSigma, false);
        pass(out, passes.mediumRadius, passes.smoothSigma, !boost);
        from = out;
    }
    // The wide pass filters the narrow passes' result, not the input.
    if (boost) pass(from, passes.wideRadius, passes.boostSigma, true);
    if (a != 1.0f && !mixed) mixWithInput(in, out, width, height, a);
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::SmartBlurEffect, vusk::effect_id::VUSKSmartBlurEffect)
