// "Brightness": one power-law tone curve on every channel, brightening for
// positive values and darkening for negative ones. The curve of the last
// value is kept, so a repeat run skips its build.
#pragma once

#include <cstddef>
#include <memory>

#include "color/Curve.h"
#include "effects/tone/CurveCache.h"
#include "processing/Effect.h"

namespace vusk {

class PhotoshopBrightnessEffect : public Effect {
public:
    PhotoshopBrightnessEffect();

    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    // "Brightness", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;

    // Each curve built counts as Work::CurveBuild of the effect.
    const CurveCache& curveCache() const { return *cache_; }

private:
    std::unique_ptr<CurveCache> cache_;
};

// The brightness curve of k in [-1, 1] (the slider / 100) sampled on [0, 1].
std::shared_ptr<grfx::curve_t> makeBrightnessCurve(float k);

// v through the curve inside [0, 1]; what lies above 1 (up to 1 more) is
// added back unchanged, so (1, 2] passes through, beyond 2 gives 2 and
// negative values give the curve's value at 0.
float applyBrightnessCurve(const grfx::curve_t& curve, float v);

}  // namespace vusk
