// "Micro Structure": brings out fine texture. The developed luma is split
// into an edge-preserving base ("Softness" sets its spatial size) and the
// detail around it; the detail is amplified two to five times by the base's
// tone, held back near strong edges and in highlights, and the result kept
// as a per-pixel gain: new luma over old. Each run multiplies the input by
// that gain, blended by "Amount"; only "Softness", the region and the size
// select another gain map.
#pragma once

#include <memory>

#include "effects/detail/CachedDetailEffect.h"

namespace vusk {

struct MicroStructureGainKey {
    RegionKey region;
    float softness = 0.0f;  // the mapped "Softness"
    bool operator==(const MicroStructureGainKey&) const = default;
};

// The bilateral base's spatial sigma for the mapped "Softness" s on an input
// width pixels wide, never below 1.
float microStructureSigma(float s, float scale, int width);

// The gain map of developed: base of spatial sigma sigma, edge blur by scale.
std::shared_ptr<_ImageData<float>> computeMicroStructureGain(const _ImageData<PixelRGB<float>>& developed, float sigma,
                                                             float scale);

class MicroStructureEffect : public CachedDetailEffect<MicroStructureGainKey, std::shared_ptr<_ImageData<float>>> {
public:
    MicroStructureEffect();

    bool processImage(EffectCallContext& ctx) override;
    bool writesInPlace() const override { return true; }
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
