// "Structure": adds fine texture. The pass's developed image is smoothed with
// an edge-preserving guided filter ("Softness" sets its radius, "Boost" its
// edge threshold); the difference between the developed image and that
// smoothing is added to the input, scaled by a strength from "Amount" and by
// the ratio of the developed luma to the input's. The smoothing depends on the
// region, the image size and those two sliders only, so it is computed in the
// background and kept; moving "Amount" reruns only the per-pixel pass.
#pragma once

#include <memory>

#include "effects/detail/CachedDetailEffect.h"

namespace vusk {

// The guided filter's radius (before the filter truncates it) and sigma.
struct SmoothingSettings {
    float radius = 0.0f;
    float sigma = 0.0f;
};

// The settings for the mapped "Softness" and "Boost" on an image width
// pixels wide at that scale.
SmoothingSettings structureSmoothing(float softness, float boost, float scale, int width);

// The strength by which "Amount" scales the detail (0 at -100, 1 + A/100
// below 0, 1 + 6 A/100 above); meaningless at 0, which skips the effect.
float structureStrength(float amount);

// The smoothing kept for a region at the mapped "Softness" and "Boost".
struct StructureKey {
    RegionKey region;
    float softness = 0.0f;
    float boost = 0.0f;
    bool operator==(const StructureKey&) const = default;
};

class StructureEffect : public CachedDetailEffect<StructureKey, std::shared_ptr<_ImageData<PixelRGB<float>>>> {
public:
    using Key = StructureKey;

    StructureEffect();

    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
