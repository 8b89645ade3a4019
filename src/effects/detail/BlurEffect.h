// The simple blur: a box mean over the whole image whose size follows a
// radius slider in pixels of the full-size source: an r x r mean with a
// replicated border. The constructor chooses once between the OpenCL path and
// the cores; both give that mean.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class BlurEffect : public Effect {
public:
    BlurEffect();
    ~BlurEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "radius", 1..55, default 35; "blurType", 1..3, default 1, kept for the
    // host but read by neither path.
    std::vector<Parameter> defaultParameters() const override;
    // Always: the default radius blurs as much as any other, so the rule of
    // a parameter moved off its default would leave the picture untouched.
    bool isNeedProcessing() const override { return true; }

    // The OpenCL path; its wrapper's errors leave as exceptions.
    bool processImageOCL(EffectCallContext ctx);

    bool usesOpenCL() const { return useOpenCL; }

private:
    bool useOpenCL = false;
};

// The radius in pixels of the call's input: the first parameter scaled by the
// input's width over the source's, truncated, at least 1. Without a source
// image the scale is 1.
int simpleBlurRadius(const EffectCallContext& ctx, float radius);

}  // namespace vusk
