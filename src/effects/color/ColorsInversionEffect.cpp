/*
 * Picks one of three pixel operations from the "Switch" value: a copy, a hue turn through HSL, or
 * a negative taken straight on RGB. The choice is made once before the loops, and each loop reads
 * and writes one pixel per index.
 */
#include "effects/color/ColorsInversionEffect.h"

#include "color/ColorConversions.h"
#include "effects/PixelEffectRun.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"

namespace vusk {

ColorsInversionEffect::ColorsInversionEffect() : Effect(effect_id::VUSKColorsInversionEffect) {
    setParametersDefault();
}

std::vector<Parameter> ColorsInversionEffect::defaultParameters() const {
    return {Parameter("Switch", -1.0f, 1.0f, 0.0f, false, [](float x) { return x; })};
}

bool ColorsInversionEffect::processImage(EffectCallContext& ctx) {
    // A negative run size means the call cannot be processed, and nothing is written.
    if (perPixelRunSize(ctx) < 0) return false;
    const float s = mapParameterValue(parameters(), "Switch", -1.0f, 1.0f);
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    // Both bounds are strict, so exactly 0.5 and -0.5 fall through to the negative in the last
    // branch.
    if (s > -0.5f && s < 0.5f) {
        ctx.inImage->copyTo(ctx.outImage);
    } else if (s < -0.5f) {
        forEachPixelIndex(w, h, [&](std::int64_t k) {
            float hue, sat, light;
            rgbToHslNormalized(in[k].r, in[k].g, in[k].b, &hue, &sat, &light);
            // Half a turn; a hue of exactly 0.5 becomes 1, which the way back wraps.
            hue = hue > 0.5f ? hue - 0.5f : hue + 0.5f;
            PixelRGB<float> o;
            hslNormalizedToRgb(hue, sat, light, &o.r, &o.g, &o.b);
            out[k] = o;
        });
    } else {
        // Values above 1 turn negative, 1.5 into -0.5, so a second pass brings them back apart
        // from rounding.
        forEachPixelIndex(w, h, [&](std::int64_t k) { out[k] = {1.0f - in[k].r, 1.0f - in[k].g, 1.0f - in[k].b}; });
    }
    return true;
}

}  // namespace vusk
