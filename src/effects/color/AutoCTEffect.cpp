/*
 * Corrects a colour cast in the output buffer and then blends the result with the untouched input
 * by opacity.
 */
#include "effects/color/AutoCTEffect.h"

#include "analysis/AutoColorTemperature.h"
#include "effects/PixelEffectRun.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

AutoCTEffect::AutoCTEffect() : Effect(effect_id::VUSKAutoCTEffect) { setParametersDefault(); }

std::vector<Parameter> AutoCTEffect::defaultParameters() const {
    return {Parameter("Opacity", 0.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool AutoCTEffect::processImage(EffectCallContext& ctx) {
    const std::int64_t n = perPixelRunSize(ctx);
    // A negative count is a failure, while zero is a success with nothing left to do after the
    // copy.
    if (n < 0) return false;
    const float a = mapParameterValue(parameters(), "Opacity", 0.0f, 1.0f);
    // The estimator is given only the output pixels and the statistics, so the picture must be in
    // the output before that call.
    ctx.inImage->copyTo(ctx.outImage);
    if (n == 0) return true;
    // The second input alone drives the estimate when there is one.
    const _ImageData<PixelRGB<float>>& statistics = ctx.inThumbnail ? *ctx.inThumbnail : *ctx.inImage;
    PixelRGB<float>* out = ctx.outImage->data();
    const bool corrected = estimateAutoTemperatureTint(out, static_cast<std::size_t>(n), statistics.data(),
                                                       static_cast<std::size_t>(statistics.area()));
    // At full opacity the correction stays bit for bit.
    if (!corrected || a == 1.0f) return true;
    const float* in = reinterpret_cast<const float*>(ctx.inImage->data());
    float* o = reinterpret_cast<float*>(out);
    // The width is tripled because the loop counts floats, not pixels. With a at 0.25, an input of
    // 0.4 corrected to 0.6 ends at 0.45.
    forEachPixelIndex(ctx.inImage->width() * 3, ctx.inImage->height(),
                      [&](std::int64_t k) { o[k] = (o[k] - in[k]) * a + in[k]; });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::AutoCTEffect, vusk::effect_id::VUSKAutoCTEffect)
