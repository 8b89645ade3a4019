// "VUSKSkyEnhancerEffect": deepens and enriches the sky. Highlights, polarize,
// contrast and yellow saturation run one after the other at fixed shares of
// one "Amount"; their change is laid over the input through the source's sky
// mask and faded out towards the bottom of the picture. A source that shows
// too little sky, or whose sky is unknown, is copied unchanged.
#pragma once

#include <memory>
#include <vector>

#include "core/ImageData.h"
#include "effects/develop/EffectsArray.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

class SkyEnhancerEffect : public EffectsArray<4> {
public:
    SkyEnhancerEffect();

    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;
    // The members' parameters come from "Amount" alone.
    int updateEffectsParameters() override { return updateSubEffects(); }

    // Sets the members' sliders from "Amount": highlights -80 %, polarize
    // 60 %, contrast 40 %, yellow saturation 40 %. Answers 0.
    int updateSubEffects();
};

// The share of the sky change kept at row position v (-0.5 at the top of the
// source, 0.5 at its bottom) for a fade centred at c over width: 1 above the
// fade, 0 below it, linear between; a step at c for widths below 1e-5, and 1
// for a v that is not a number.
float horizonWeight(float v, float c, float width);

// The sky mask (at detection resolution) placed on the canvas of settings and
// cut to region, at w x h. Without a canvas size the whole mask is resized to
// w x h. Null when nothing of the region is left.
std::shared_ptr<ImageDataFloat> regionSkyMask(const ImageDataFloat& mask, const ImageTransformSettings& settings,
                                              _Size<int> size, const _Rect<int>& region, _Size<int> imageSize);

}  // namespace vusk
