/*
 * Derives three cone gains from the sliders once per run, then applies them to the pixels
 * independently of each other. The gains compare the current slider values with the parameters'
 * defaults, so the defaults are the reference white and not just starting positions. Those
 * defaults come from the source image of the parameters context when they are built; an image with
 * other as-shot values needs its defaults rebuilt before the gains fit it.
 */
#include "effects/color/RawWhiteBalanceEffect.h"

#include <cmath>

#include "analysis/AutoColorTemperature.h"
#include "color/WhiteBalance.h"
#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kTemperature[] = "Temperature";
constexpr char kTint[] = "Tint";

// The default of name in parameters, or value when it is missing (after the
// usual warning).
float defaultOf(const EffectParameters& parameters, const char* name, float value) {
    const Parameter* p = findParameter(parameters, name);
    if (!p) {
        (void)getParameterValue(parameters, name);
        return value;
    }
    return p->defaultValue();
}

}  // namespace

std::array<float, 3> rawWhiteBalanceGains(const EffectParameters& parameters) {
    const float temperature = getParameterValue(parameters, kTemperature);
    const float tint = getParameterValue(parameters, kTint);
    std::array<float, 3> gains{1.0f, 1.0f, 1.0f};
    // Where a default is missing, the slider's current value stands in for it, so that slider
    // contributes no shift.
    whiteBalanceCat02Gains(temperature, tint, defaultOf(parameters, kTemperature, temperature),
                           defaultOf(parameters, kTint, tint), &gains[0], &gains[1], &gains[2]);
    return gains;
}

RawWhiteBalanceEffect::RawWhiteBalanceEffect() : Effect(effect_id::VUSKRawWhiteBalanceEffect) {
    setParametersDefault();
}

std::vector<Parameter> RawWhiteBalanceEffect::defaultParameters() const {
    float temperature = 6500.0f, tint = 0.0f;
    const auto context = getPrarmetersContext();
    if (context && context->sourceImage) {
        float asShotTemperature = temperature, asShotTint = tint;
        getDefaultTemperatureTint(context->sourceImage, asShotTemperature, asShotTint);
        // A damaged record gives no white to adapt from.
        if (std::isfinite(asShotTemperature) && asShotTemperature > 0.0f && std::isfinite(asShotTint)) {
            // Both values are taken together or not at all; a camera temperature is not paired
            // with the stock tint.
            temperature = asShotTemperature;
            tint = asShotTint;
        }
    }
    // Not clamped into the ranges: a camera's value outside them stays the
    // value the sliders start from.
    const auto identity = [](float x) { return x; };
    // The rounded number is both the slider's start and the reference white: 5503.4 becomes 5503
    // on both sides, so an untouched slider asks for no change.
    return {Parameter(kTemperature, 2000.0f, 25000.0f, std::round(temperature), false, identity),
            Parameter(kTint, -100.0f, 100.0f, std::round(tint), false, identity)};
}

bool RawWhiteBalanceEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const std::array<float, 3> gains = rawWhiteBalanceGains(parameters());
    const float gainL = gains[0], gainM = gains[1], gainS = gains[2];
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
        // Works on a copy because the conversion rewrites its channels in place and the input is
        // const.
        PixelRGB<float> p = in[i];
        applyWhiteBalanceCat02(&p.r, &p.g, &p.b, gainL, gainM, gainS);
        out[i] = p;
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::RawWhiteBalanceEffect, vusk::effect_id::VUSKRawWhiteBalanceEffect)
