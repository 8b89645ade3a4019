// Blurs the picture outside a rotated elliptical focus area, each pixel with
// its own radius that grows linearly from the inner to the outer radius of
// the ellipse, with a disk or a Gaussian kernel.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class FocusBlurDevEffect : public Effect {
public:
    FocusBlurDevEffect();
    ~FocusBlurDevEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Blur Type", "Amount", "Inner Radius", "Outer Radius" 0..100 and "Tilt",
    // "Origin X", "Origin Y", "Ratio" -100..100, all default 0.
    std::vector<Parameter> defaultParameters() const override;
    // A kernel overhanging the region reads up to the largest radius beyond
    // it: the region grows by that much, clipped to the rendered image.
    _Rect<int> getInRectForOutRect(_Rect<int> rect) const override;
    _Rect<int> getOutRectForInRect(_Rect<int> rect) const override;
};

// The (2r + 1)^2 weights of the kernel of radius r >= 1, row after row,
// summing to 1: the disk (dx^2 + dy^2 < r^2) or exp(-3 (dx^2 + dy^2) / r^2).
std::vector<float> focusBlurKernel(int radius, bool disk);

// Whether the parameters' "Blur Type" selects the disk kernel.
bool focusBlurUsesDisk(const EffectParameters& parameters);

// The inner and outer radius of the focus ellipse, in units of the
// picture's smaller side, the inner kept at least 0.1 below the outer.
std::pair<float, float> focusBlurRadii(const EffectParameters& parameters);

}  // namespace vusk
