// A true gaussian blur whose sigma follows the image's short side and a
// strength slider, mixed with the input by an opacity. Large kernels run on
// a reduced copy that is blurred and enlarged again, so the cost stays
// bounded however large sigma grows. Made only by its constructor; the
// factory has no creator.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class GaussianBlurEffect : public Effect {
public:
    GaussianBlurEffect();
    ~GaussianBlurEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Opacity" 0..100 default 0, "Amount" 0..100 default 20.
    std::vector<Parameter> defaultParameters() const override;
};

// How a call blurs: sigma and kernel half-width at the input's size, and for
// the reduced path (reduction > 1) the reduced size, half-width and sigma.
struct GaussianBlurPlan {
    float sigma = 0.0f;
    int halfWidth = 0;
    int reduction = 1;
    _Size<int> reducedSize{};
    int reducedHalfWidth = 0;
    float reducedSigma = 0.0f;

    bool reduced() const { return reduction > 1; }
};
// Half-widths up to this run at full size.
inline constexpr int kGaussianDirectMaxHalfWidth = 30;
// The plan for an input of that size showing region of the source, with
// strength s (the mapped "Amount"); a reduced side too short for its kernel
// keeps the direct path.
GaussianBlurPlan gaussianBlurPlan(_Size<int> input, const std::shared_ptr<Image>& source, const _Rect<int>& region,
                                  float s);

}  // namespace vusk
