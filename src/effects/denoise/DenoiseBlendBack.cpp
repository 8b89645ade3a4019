/*
 * Helpers that turn a slider into a denoise strength and mix part of the input back into a
 * denoised result.
 */
#include "effects/denoise/DenoiseBlendBack.h"

#include <cmath>

#include "effects/detail/DetailRun.h"
#include "filters/PixelLoops.h"
#include "processing/Parameter.h"

namespace vusk {

float denoiseStrength(const EffectParameters& parameters, const std::string& name) {
    return std::pow(mapParameterValue(parameters, name, 0.0f, 1.0f), 1.5f);
}

float blendBackWeight(const EffectCallContext& ctx) {
    float t = 100.0f * regionScale(ctx);
    // Snapping to 100 makes the weight exactly 0 and keeps the base of pow from going negative,
    // which would give NaN. A scale of 0.85 gives 0.15^1.2, about 0.10.
    if (t > 90.0f) t = 100.0f;
    return std::pow(1.0f - t * 0.01f, 1.2f);
}

float inputOverRegionScale(const EffectCallContext& ctx) {
    if (ctx.rect.width <= 0) return 1.0f;
    return static_cast<float>(ctx.inImage->width()) / static_cast<float>(ctx.rect.width);
}

void blendBack(const PixelRGB<float>* copy, PixelRGB<float>* output, int width, int height, float k) {
    // With k at 0 the copy is not read.
    if (k == 0.0f) return;
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        output[i] = {(copy[i].r - output[i].r) * k + output[i].r, (copy[i].g - output[i].g) * k + output[i].g,
                     (copy[i].b - output[i].b) * k + output[i].b};
    });
}

}  // namespace vusk
