// Tints the shadows with one colour and the highlights with another, each by
// a soft-light blend, weighted by a smooth luma step around mid grey that
// "Balance" shifts. The rule is baked into a colour table; "Amount" mixes the
// table's change into each pixel and is not part of the table's key.
#pragma once

#include "effects/BakedTableEffect.h"

namespace vusk {

struct SplitToneParams {
    // Half the mapped "Balance": added to the luma before the step.
    float balanceShift;
    float pi;
    PixelRGB<float> highlight;
    PixelRGB<float> shadow;
};

// The tinted colour: per channel (soft(x, h) - soft(x, s)) * t + soft(x, s),
// with soft(x, k) = ((1 - 2k) x + 2k) x and t the highlight weight of the luma.
PixelRGB<float> splitTonePixel(const SplitToneParams& params, const PixelRGB<float>& c);

class SplitToningEffect : public BakedTableEffect {
public:
    SplitToningEffect();

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    // "HighlightsHue" 0..360, "HighlightsSaturation" 0..100, "ShadowsHue"
    // 0..360, "ShadowsSaturation" 0..100 (all default 0), "Balance" -100..100
    // default 0, "Amount" 0..100 default 100.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
