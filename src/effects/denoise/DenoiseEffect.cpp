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
    // The input itself is the saved copy unless the output overwrites it.
    const ConstImageRGBf input = inputApartFromOutput(ctx);
    const int w = input->width(), h = input->height();
    const std::uint64_t n = input->area();
    const PixelRGB<float>* in = input->data();
    PixelRGB<float>* out = ctx.outImage->data();
    {
        // The output holds the smoothed copy until the guide is taken from
        // it, so that beside the input only the guide and the three planes
        // the denoiser works in take memory. The three planes are one block
        // of an image's size and the guide lies in an idle block: the pool
        // serves both from the temporaries the smoothing has just given back.
        guidedFilter(in, out, w, h, kGuideRadius, kGuideSigma);
        ctx.throwIfStopRequested();
        PoolBlock planeBlock(3 * n * sizeof(float));
        PoolBlock guideBlock(n * sizeof(float), PoolBlock::InIdleBlock{});
        float* guide = guideBlock.as<float>();
        float* rgb[3] = {planeBlock.as<float>(), planeBlock.as<float>() + n, planeBlock.as<float>() + 2 * n};
        forEachPixelIndex(w, h, [&](std::int64_t i) {
            guide[i] = std::clamp(luma(out[i]), 0.0f, 1.0f);
            rgb[0][i] = in[i].r;
            rgb[1][i] = in[i].g;
            rgb[2][i] = in[i].b;
        });
        denoiseWithHIFilter(rgb, guide, rgb, 3, w, h, strength, ctx.cancelStatus(), false);
        forEachPixelIndex(w, h, [&](std::int64_t i) { out[i] = {rgb[0][i], rgb[1][i], rgb[2][i]}; });
    }
    blendBack(in, out, w, h, blendBackWeight(ctx));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DenoiseEffect, vusk::effect_id::VUSKDenoiseEffect)
