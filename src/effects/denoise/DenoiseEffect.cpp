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
    {
        PoolBlock smoothedBlock(n * sizeof(PixelRGB<float>));
        PoolBlock planeBlock(4 * n * sizeof(float));
        PixelRGB<float>* smoothed = smoothedBlock.as<PixelRGB<float>>();
        float* guide = planeBlock.as<float>();
        float* rgb[3] = {guide + n, guide + 2 * n, guide + 3 * n};
        guidedFilter(in, smoothed, w, h, kGuideRadius, kGuideSigma);
        forEachPixelIndex(w, h, [&](std::int64_t i) {
            guide[i] = std::clamp(luma(smoothed[i]), 0.0f, 1.0f);
            rgb[0][i] = in[i].r;
            rgb[1][i] = in[i].g;
            rgb[2][i] = in[i].b;
        });
        denoiseWithHIFilter(rgb, guide, rgb, 3, w, h, strength, nullptr, false);
        PixelRGB<float>* out = ctx.outImage->data();
        forEachPixelIndex(w, h, [&](std::int64_t i) { out[i] = {rgb[0][i], rgb[1][i], rgb[2][i]}; });
    }
    blendBack(in, ctx.outImage->data(), w, h, blendBackWeight(ctx));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DenoiseEffect, vusk::effect_id::VUSKDenoiseEffect)
