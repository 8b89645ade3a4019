#include "effects/denoise/DenoiseCoarseEffect.h"

#include <algorithm>

#include "core/MemoryManager.h"
#include "effects/PixelEffectRun.h"
#include "effects/denoise/DenoiseBlendBack.h"
#include "effects/denoise/DenoiseColor.h"
#include "effects/detail/DetailRun.h"
#include "filters/BoxFilter.h"
#include "filters/GuidedFilter.h"
#include "filters/HIFilterDenoise.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kCoarse[] = "Coarse";
constexpr float kBaseRadius = 10.0f;
constexpr float kBaseSigma = 0.14f;

}  // namespace

DenoiseCoarseEffect::DenoiseCoarseEffect() : Effect(effect_id::VUSKDenoiseCoarseEffect) { setParametersDefault(); }

std::vector<Parameter> DenoiseCoarseEffect::defaultParameters() const {
    return {Parameter(kCoarse, 0.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool DenoiseCoarseEffect::processImage(EffectCallContext& ctx) {
    const std::int64_t size = perPixelRunSize(ctx);
    if (size <= 0) return size == 0;
    const float strength = denoiseStrength(parameters(), kCoarse);
    const ConstImageRGBf input = inputApartFromOutput(ctx);
    const int w = input->width(), h = input->height();
    const std::uint64_t n = input->area();
    const PixelRGB<float>* in = input->data();
    PixelRGB<float>* out = ctx.outImage->data();
    {
        // The base is smoothed in the output and stays there: the detail is
        // made again from the input and the base where the last pass needs
        // it, so beside the input and the output only the smoothing's
        // temporaries take memory, and the later buffers use their pages.
        PixelRGB<float>* base = out;
        guidedFilter(in, base, w, h, kBaseRadius, kBaseSigma);
        {
            PoolBlock scratchBlock(n * sizeof(PixelRGB<float>));
            PixelRGB<float>* scratch = scratchBlock.as<PixelRGB<float>>();
            ctx.throwIfStopRequested();
            for (int pass = 0; pass < 2; ++pass) {
                boxFilter(scratch, base, w, h, 1);
                boxFilter(base, scratch, w, h, 1);
                ctx.throwIfStopRequested();
            }
        }
        auto detailOf = [&](std::int64_t i) {
            return PixelRGB<float>(clampUnit(in[i].r - base[i].r + 0.5f), clampUnit(in[i].g - base[i].g + 0.5f),
                                   clampUnit(in[i].b - base[i].b + 0.5f));
        };
        PoolBlock lumaBlock(n * sizeof(float), PoolBlock::InIdleBlock{});
        float* y = lumaBlock.as<float>();
        forEachPixelIndex(w, h, [&](std::int64_t i) { y[i] = clampUnit(luma(detailOf(i))); });
        float* planes[1] = {y};
        denoiseWithHIFilter(planes, y, planes, 1, w, h, strength, ctx.cancelStatus(), false);
        // The denoised detail luma with the detail's own chroma, put back
        // on the base.
        forEachPixelIndex(w, h, [&](std::int64_t i) {
            const LumaChroma c = toLumaChroma(detailOf(i));
            const PixelRGB<float> d = fromLumaChroma(y[i], c.cb, c.cr);
            out[i] = {std::clamp(base[i].r + (d.r - 0.5f), 0.0f, 1.0f),
                      std::clamp(base[i].g + (d.g - 0.5f), 0.0f, 1.0f),
                      std::clamp(base[i].b + (d.b - 0.5f), 0.0f, 1.0f)};
        });
    }
    blendBack(in, out, w, h, blendBackWeight(ctx));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DenoiseCoarseEffect, vusk::effect_id::VUSKDenoiseCoarseEffect)
