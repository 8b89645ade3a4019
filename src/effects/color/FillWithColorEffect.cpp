/*
 * Mixes a flat colour into each pixel by a linear blend whose strength and colour come from
 * percentage sliders mapped to 0..1. Since the default amount is 0, a new effect copies its input
 * until "Amount" is raised.
 */
#include "effects/color/FillWithColorEffect.h"

#include "effects/PixelEffectRun.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"

namespace vusk {

FillWithColorEffect::FillWithColorEffect() : Effect(effect_id::VUSKFillWithColorEffect) { setParametersDefault(); }

std::vector<Parameter> FillWithColorEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    // Pure green unless told otherwise.
    return {Parameter("Amount", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Red", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Green", 0.0f, 100.0f, 100.0f, false, identity),
            Parameter("Blue", 0.0f, 100.0f, 0.0f, false, identity)};
}

bool FillWithColorEffect::processImage(EffectCallContext& ctx) {
    // A negative size marks a call that cannot be run, and nothing is written.
    if (perPixelRunSize(ctx) < 0) return false;
    const EffectParameters& p = parameters();
    const float a = mapParameterValue(p, "Amount", 0.0f, 1.0f);
    // The early copy gives the input back exactly and skips reading the colour sliders.
    if (a == 0.0f) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    const PixelRGB<float> colour(mapParameterValue(p, "Red", 0.0f, 1.0f), mapParameterValue(p, "Green", 0.0f, 1.0f),
                                 mapParameterValue(p, "Blue", 0.0f, 1.0f));
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t k) {
        const PixelRGB<float> i = in[k];
        // With "Amount" 25 and the default green, a pixel's green of 0.2 becomes 0.4 and its red
        // of 0.8 becomes 0.6.
        out[k] = {(colour.r - i.r) * a + i.r, (colour.g - i.g) * a + i.g, (colour.b - i.b) * a + i.b};
    });
    return true;
}

}  // namespace vusk
