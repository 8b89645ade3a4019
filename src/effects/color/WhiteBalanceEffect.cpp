/*
 * Turns the two sliders and the white recorded with the picture into three gains, then applies
 * those gains to every pixel. The recorded white is replaced where unusable before the target
 * temperature is derived from it, because both ends of the shift depend on it. The gains are
 * worked out once per run, ahead of the pixel loop.
 */
#include "effects/color/WhiteBalanceEffect.h"

#include <cmath>

#include "analysis/AutoColorTemperature.h"
#include "color/WhiteBalance.h"
#include "effects/PixelEffectRun.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "io/Image.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// The ends of the temperature slider.
constexpr float kWarmestTarget = 25000.0f;
constexpr float kCoolestTarget = 2000.0f;
// The white taken when the picture records none (or an unusable one).
constexpr float kDaylight = 6500.0f;

}  // namespace

WhiteBalanceEffect::WhiteBalanceEffect() : Effect(effect_id::VUSKWhiteBalanceEffect) { setParametersDefault(); }

std::vector<Parameter> WhiteBalanceEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("Temperature", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Tint", -100.0f, 100.0f, 0.0f, false, identity)};
}

// Each half of the slider is linear over its own span, so both ends are reached from any as-shot
// value. From 6500, a slider of 50 gives 6500 + 0.5 * 18500 = 15750, and -50 gives 6500 - 0.5 *
// 4500 = 4250.
float whiteBalanceTargetTemperature(float slider, float asShot) {
    const float s = slider * 0.01f;
    return s >= 0.0f ? asShot + s * (kWarmestTarget - asShot) : asShot + s * (asShot - kCoolestTarget);
}

bool WhiteBalanceEffect::processImage(EffectCallContext& ctx) {
    if (perPixelRunSize(ctx) < 0) return false;
    const float temperature = getParameterValue(parameters(), "Temperature");
    // The target tint replaces the as-shot one.
    const float tint = getParameterValue(parameters(), "Tint") * 0.01f * 100.0f;
    float asShotTemperature = kDaylight, asShotTint = 0.0f;
    getDefaultTemperatureTint(ctx.image, asShotTemperature, asShotTint);
    // The negated comparison also catches NaN, which a plain <= 0 test would let through.
    if (!(asShotTemperature > 0.0f) || !std::isfinite(asShotTemperature)) asShotTemperature = kDaylight;
    if (!std::isfinite(asShotTint)) asShotTint = 0.0f;
    float gL, gM, gS;
    whiteBalanceCat02Gains(whiteBalanceTargetTemperature(temperature, asShotTemperature), tint, asShotTemperature,
                           asShotTint, &gL, &gM, &gS);
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t k) {
        // Works on a local copy, since the gains are applied in place and the input is const.
        PixelRGB<float> p = in[k];
        applyWhiteBalanceCat02(&p.r, &p.g, &p.b, gL, gM, gS);
        out[k] = p;
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::WhiteBalanceEffect, vusk::effect_id::VUSKWhiteBalanceEffect)
