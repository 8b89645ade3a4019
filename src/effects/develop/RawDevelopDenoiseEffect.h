// The denoise step of the raw develop effect as an effect of its own: the
// linear camera image of a raw source is denoised and stays linear. It does
// no colour or tone work and never delegates. The factory does not know it;
// it is made by direct construction.
#pragma once

#include <memory>

#include "processing/Effect.h"

namespace vusk {

class DenoiseCache;

class RawDevelopDenoiseEffect : public Effect {
public:
    RawDevelopDenoiseEffect();
    ~RawDevelopDenoiseEffect() override;

    void clearCache() override;
    // Runs of all instances take turns; always true.
    bool processImage(EffectCallContext& ctx) override;
    // A direct copy: the factory cannot make this effect.
    std::shared_ptr<Effect> clone() const override;
    // "Denoise_Luminosity", "Denoise_Color" 0..100 (0), "Denoise_Boost" 0..100
    // (50), "Denoise_Denoise" 0..100 (16).
    std::vector<Parameter> defaultParameters() const override;

    const DenoiseCache& denoiseCache() const { return *denoiseCache_; }

private:
    std::unique_ptr<DenoiseCache> denoiseCache_;
};

}  // namespace vusk
