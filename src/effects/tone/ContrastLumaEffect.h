// Contrast on CIELAB lightness only, so colours keep their hue and chroma;
// the curve is the one of the RGB contrast effect.
#pragma once

#include <memory>

#include "effects/tone/CurveCache.h"
#include "processing/Effect.h"

namespace vusk {

class ContrastLumaEffect : public Effect {
public:
    ContrastLumaEffect();
    ~ContrastLumaEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    // "ContrastLuma", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;

    const CurveCache& curveCache() const { return *cache_; }

private:
    std::unique_ptr<CurveCache> cache_;
};

}  // namespace vusk
