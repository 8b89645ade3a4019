// "Clarity": raises mid-scale local contrast by overlaying each channel with
// a high-pass detail plane of the pass's developed image, weighted towards 1
// where that detail is moderate and towards 0 where it is extreme. Both planes
// depend only on the developed image and the region, so they are computed once
// per region and input size in the background; the slider only reruns the
// per-pixel overlay.
#pragma once

#include <memory>

#include "effects/detail/CachedDetailEffect.h"

namespace vusk {

// The two fast guided filter radii for a developed image width pixels wide:
// the detail's smoothing and the weight's softening.
struct ClarityRadii {
    float detail = 0.0f;
    float weight = 0.0f;
};
ClarityRadii clarityRadii(int width, float scale);

// Whether a high-pass luma counts as mid-range detail (both bounds included).
bool isMidRangeDetail(float luma);

struct ClarityPlanes {
    // Luma of the clipped high-pass, in [0, 1]; 0.5 where the image equals
    // its smoothing.
    std::shared_ptr<_ImageData<float>> detail;
    // The softened indicator of mid-range detail, nominally in [0, 1].
    std::shared_ptr<_ImageData<float>> weight;
};

class ClarityEffect : public CachedDetailEffect<RegionKey, ClarityPlanes> {
public:
    using cached_t = ClarityPlanes;

    ClarityEffect();

    bool processImage(EffectCallContext& ctx) override;
    bool writesInPlace() const override { return true; }
    std::vector<Parameter> defaultParameters() const override;
};

// The planes of developed at that scale.
ClarityPlanes computeClarityPlanes(const _ImageData<PixelRGB<float>>& developed, float scale);

}  // namespace vusk
