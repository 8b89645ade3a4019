// "Sharpen": an unsharp mask on luma alone. Each pixel's luma is raised by
// its difference from a slightly blurred copy, shaped by a response curve
// that leaves large overshoots alone ("Dehalo"), and the change is weighted
// by an edge mask of the pass's developed image so that flat areas are
// sharpened less ("Masking"). Only the mask is kept between runs: it depends
// on no slider.
#pragma once

#include <memory>

#include "effects/detail/CachedDetailEffect.h"

namespace vusk {

using SharpenMaskKey = RegionKey;

// The blur radius in pixels for the mapped "Radius" r: r at input widths up
// to 1024, growing with the width in units of 1024 pixels above.
float sharpenRadius(float r, float scale, int inputWidth);

class SharpenEffect : public CachedDetailEffect<SharpenMaskKey, std::shared_ptr<_ImageData<float>>> {
public:
    SharpenEffect();

    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
