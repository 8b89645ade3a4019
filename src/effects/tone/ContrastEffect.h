// Contrast by one power S-curve about mid-grey, applied to R, G and B each on
// its own. The curve of the current setting is kept between runs.
#pragma once

#include <memory>

#include "effects/PixelEffectRun.h"
#include "effects/tone/CurveCache.h"
#include "filters/PixelLoops.h"
#include "processing/Effect.h"

namespace vusk {

class ContrastEffect : public Effect {
public:
    ContrastEffect();
    // Waits for a curve build still running.
    ~ContrastEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    PixelSpanRule pixelSpanRule() override;
    // "Contrast", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;

    // The kept curve; a run with an unchanged setting reuses it.
    const CurveCache& curveCache() const { return *cache_; }

private:
    std::unique_ptr<CurveCache> cache_;
};

// The contrast curve for amount c in [-1, 1] (the slider / 100), sampled on
// [0, 1]: 0, 0.5 and 1 stay, c > 0 steepens the mid-tones. Looked up without a
// knee, so values above 1 come back as 1.
std::shared_ptr<grfx::curve_t> makeContrastCurve(float c);

// The curve of amount c from cache, built there when c is new; rethrows a
// failed build.
std::shared_ptr<grfx::curve_t> cachedContrastCurve(CurveCache& cache, float c);

// The curve of slider `name` (amount value / 100) from cache.
std::shared_ptr<grfx::curve_t> sliderContrastCurve(const EffectParameters& parameters, const char* name,
                                                   CurveCache& cache);

// The run of the contrast effects that work per pixel through the curve: the
// curve of slider `name`, then out[i] = perPixel(curve, in[i]) for every
// pixel. False when the images do not fit a per-pixel run.
template <typename PerPixel>
bool runContrastCurve(const EffectParameters& parameters, const char* name, CurveCache& cache, EffectCallContext& ctx,
                      PerPixel perPixel) {
    if (perPixelRunSize(ctx) < 0) return false;
    // Held until the loop ends, whatever the cache does meanwhile.
    const std::shared_ptr<grfx::curve_t> curve = sliderContrastCurve(parameters, name, cache);
    const grfx::curve_t& t = *curve;
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(),
                      [&](std::int64_t i) { out[i] = perPixel(t, in[i]); });
    return true;
}

}  // namespace vusk
