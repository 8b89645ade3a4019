// "Smart Tone": lifts shadows and dark regions (positive values) or pulls
// down highlights and bright regions (negative values), locally. The local
// brightening and darkening at full strength are computed once per region
// and image size, in the background, as luma ratio maps of the pass's
// developed image; each run only blends the input toward those ratios by the
// slider's strength.
#pragma once

#include <cstddef>
#include <memory>

#include "effects/tone/DynBrightnessCache.h"
#include "processing/Effect.h"

namespace vusk {

class DynBrightnessEffect : public Effect {
public:
    using cached_t = DynBrightnessMaps;

    DynBrightnessEffect();
    ~DynBrightnessEffect() override;

    void clearCache() override;
    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;

    // Each ratio-map computation started counts as Work::Computation of the
    // effect.
    const DynBrightnessCache& cache() const { return *cache_; }

private:
    std::unique_ptr<DynBrightnessCache> cache_;
};

}  // namespace vusk
