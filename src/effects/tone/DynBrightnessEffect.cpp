/*
 * Turns the slider into a signed amount, gets the bright and dark ratio maps of the region from
 * the cache, and blends each pixel toward its scaled colour. The maps are computed by a background
 * task, and the run blocks on its future before it touches the output.
 */
#include "effects/tone/DynBrightnessEffect.h"

#include <tbb/parallel_for.h>

#include <cmath>
#include <cstdint>

#include "core/WorkCounts.h"
#include "effects/EffectChecks.h"
#include "effects/PreviewScale.h"
#include "filters/DynBrightness.h"
#include "filters/RatioMaps.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kSmartTone[] = "Smart Tone";

using ConstImage = std::shared_ptr<const _ImageData<PixelRGB<float>>>;

// The maps of the developed image brightened and darkened at full strength.
DynBrightnessMaps computeRatioMaps(const ConstImage& developed, float scale) {
    const int W = developed->width(), H = developed->height();
    auto work = std::make_shared<_ImageData<PixelRGB<float>>>(developed->size(), developed->colorProfileType());
    DynBrightnessMaps maps;
    applyDynBrightness(developed->data(), work->data(), W, H, 1.0f, scale);
    maps.brightRatio = luminanceRatioMap(developed, work);
    // The bright ratios are already extracted, so the same work image can take the darkened
    // version.
    applyDynBrightness(developed->data(), work->data(), W, H, -1.0f, scale);
    maps.darkRatio = luminanceRatioMap(developed, work);
    return maps;
}

}  // namespace

DynBrightnessEffect::DynBrightnessEffect()
    : Effect(effect_id::VUSKDynBrightnessEffect), cache_(std::make_unique<DynBrightnessCache>()) {
    setParametersDefault();
}

DynBrightnessEffect::~DynBrightnessEffect() = default;

std::vector<Parameter> DynBrightnessEffect::defaultParameters() const {
    return {Parameter(kSmartTone, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

void DynBrightnessEffect::clearCache() { cache_->clear(); }

bool DynBrightnessEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    // The darkening side reaches only 80 % of full strength.
    const float v = parameters()[0].value();
    // The two sides meet at 0: 100 gives 1, -50 gives 50 * 0.008 - 0.8 = -0.4, and -100 gives
    // -0.8.
    const float a = v >= 0.0f ? v * 0.01f : (v - (-100.0f)) * 0.008f - 0.8f;

    const int W = ctx.inImage->width(), H = ctx.inImage->height();
    // Without the pass's developed image (or with one of another size, which
    // the per-pixel indexing cannot use) the input stands in for it.
    ConstImage developed = _ctx ? _ctx->inImageDeveloped : nullptr;
    if (!developed || developed->width() != W || developed->height() != H) developed = ctx.inImage;

    // The smoothing radius follows the region's share of the whole source.
    const float scale = previewScaleOf(ctx);

    const bool enabled = _ctx && _ctx->useCache && !_ctx->exportMode;
    // The slider value is left out, because the maps are computed at full strength and serve any
    // setting of it.
    const DynBrightnessKey key{ctx.rect.x, ctx.rect.y, ctx.rect.width, ctx.rect.height, W, H};
    // The image is captured as a shared pointer by value, which keeps its pixels alive for the
    // task's own thread.
    const auto result = cache_->get(key, enabled, [this, developed, scale] {
        work_counts::bump(Work::Computation, this);
        return computeRatioMaps(developed, scale);
    });
    DynBrightnessMaps maps;
    try {
        // Waits for the computation and rethrows here whatever the task threw.
        maps = result.get();
    } catch (...) {
        cache_->dropFailed(key);
        throw;
    }

    // An amount of 0 picks the dark map, but the strength of 0 then cancels its effect in the
    // blend.
    const float* R = (a > 0.0f ? maps.brightRatio : maps.darkRatio)->data();
    const PixelRGB<float>* in = ctx.inImage->data();
    const PixelRGB<float>* dev = developed->data();
    PixelRGB<float>* out = ctx.outImage->data();
    const float strength = std::fabs(a);
    const std::int64_t n = static_cast<std::int64_t>(W) * H;
    tbb::parallel_for(std::int64_t(0), n, [&](std::int64_t k) {
        const PixelRGB<float> c = in[k];
        float r = R[k];
        // Only brightening adapts the ratio to the developed and the input pixel; darkening takes
        // the map's value as it is.
        if (a > 0.0f) r = lumaRatioGain(dev[k], c, r);
        // With c.r 0.4, r 1.5 and strength 0.5 this gives (0.6 - 0.4) * 0.5 + 0.4 = 0.5.
        out[k] = {(c.r * r - c.r) * strength + c.r, (c.g * r - c.g) * strength + c.g, (c.b * r - c.b) * strength + c.b};
    });
    return true;
}

VUSK_REGISTER_EFFECT(DynBrightnessEffect, effect_id::VUSKDynBrightnessEffect)

}  // namespace vusk
