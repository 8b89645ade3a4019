#include "effects/denoise/DenoiseEffect.h"

#include <algorithm>

#include "core/MemoryManager.h"
#include "effects/PixelEffectRun.h"
#include "effects/denoise/DenoiseBlendBack.h"
#include "effects/detail/DetailRun.h"
#include "filters/GuidedFilter.h"
#include "filters/HIFilterDenoise.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kFine[] = "Fine";
constexpr float kGuideRadius = 10.0f;
constexpr float kGuideSigma = 0.14f;

}  // namespace

DenoiseEffect::DenoiseEffect() : Effect(effect_id::VUSKDenoiseEffect) { setParametersDefault(); }

std::vector<Parameter> DenoiseEffect::defaultParameters() const {
    return {Parameter(kFine, 0.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool DenoiseEffect::processImage(EffectCallContext& ctx) {
    const std::int64_t size = perPixelRunSize(ctx);
    if (size <= 0) return size == 0;
    const float strength = denoiseStrength(parameters(), kFine);
    const float back = blendBackWeight(ctx);
    // Only the blend back reads the input once the output is written: the
    // input is copied when the output overwrites it and there is a blend.
    const ConstImageRGBf input = back != 0.0f ? inputApartFromOutput(ctx) : ctx.inImage;
    const int w = input->width(), h = input->height();
    const auto uw = static_cast<std::size_t>(w), uh = static_cast<std::size_t>(h);
    const PixelRGB<float>* in = input->data();
    PixelRGB<float>* out = ctx.outImage->data();
    {
        // The guide, the luma of the smoothed input, is taken from the rows
        // the smoothing hands over: no smoothed image is held. Beside the
        // picture only the guide and the denoiser's tiles take memory; the
        // denoise works in the output's own channels.
        PoolBlock guideBlock(input->area() * sizeof(float));
        float* guide = guideBlock.as<float>();
        const bool smoothed = guidedFilterTakesRadius(uw, uh, kGuideRadius);
        guidedFilterEmit(in, uw, uh, kGuideRadius, kGuideSigma, [guide](std::int64_t first, float* v, std::int64_t n) {
            for (std::int64_t f = 0; f < n; f += 3)
                guide[(first + f) / 3] = std::clamp(luma(PixelRGB<float>(v[f], v[f + 1], v[f + 2])), 0.0f, 1.0f);
        });
        // A radius the smoothing refuses leaves the output as it was: the
        // guide is then its luma.
        if (!smoothed)
            forEachPixelIndex(w, h, [&](std::int64_t i) { guide[i] = std::clamp(luma(out[i]), 0.0f, 1.0f); });
        ctx.throwIfStopRequested();
        if (out != in) copyPixels(in, out, w, h);
        float* channels[3] = {&out->r, &out->r + 1, &out->r + 2};
        // The planes side by side: in turn, a third of the tiles' buffers
        // (about 60 MB at 12 megapixels) cost up to a third more wall on many
        // cores.
        denoiseStridedWithHIFilter(channels, 3, guide, channels, 3, w, h, strength, ctx.cancelStatus(), false, false);
    }
    blendBack(in, out, w, h, back);
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DenoiseEffect, vusk::effect_id::VUSKDenoiseEffect)
