// "Depth": deepens tones and local contrast. The input is blurred, the blur's
// colour, brightness and warmth are changed, and the input is overlaid on it
// (darker where the blur is below mid-grey, brighter above). "Shadows Repair"
// then lifts the result by the gain the smart-tone brightening finds for the
// same blend of the developed image, and "Amount" mixes with the input. The
// blend of the developed image and its gain depend on the region, the size
// and the blur radius only, so they are kept. The blur reaches beyond the
// region, so the effect asks for a border around it.
#pragma once

#include <memory>

#include "effects/detail/CachedDetailEffect.h"

namespace vusk {

// The blur radius in pixels for the mapped "Smoothness" on an input width
// pixels wide at that scale; at least 1.
int depthBlurRadius(float smooth, float scale, int width);

struct DepthKey {
    RegionKey region;
    int blurRadius = 0;
    bool operator==(const DepthKey&) const = default;
};

struct DepthPlanes {
    // Per pixel, the luma of the smart-toned overlay over the overlay's.
    std::shared_ptr<_ImageData<float>> toneGain;
    // The luma of the developed image overlaid on its own blur: all that the
    // shadows repair reads of the overlay.
    std::shared_ptr<_ImageData<float>> overlayLuma;
};

class DepthEffect : public CachedDetailEffect<DepthKey, DepthPlanes> {
public:
    using Key = DepthKey;
    using cached_t = DepthPlanes;

    DepthEffect();

    bool processImage(EffectCallContext& ctx) override;
    bool writesInPlace() const override { return true; }
    std::vector<Parameter> defaultParameters() const override;
    _Rect<int> getInRectForOutRect(_Rect<int> rect) const override;
    _Rect<int> getOutRectForInRect(_Rect<int> rect) const override;
};

// The overlay of developed on its blur of radius blurRadius and its gain;
// status (may be null) is asked between the steps and per band of rows.
DepthPlanes computeDepthOverlay(const _ImageData<PixelRGB<float>>& developed, int blurRadius, float scale,
                                const ImageProcessingStatus* status = nullptr);

}  // namespace vusk
