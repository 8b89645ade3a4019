// Raises or lowers the colourfulness of the whole image by moving every
// channel away from, or towards, a grey value of its pixel. The work runs on
// the OpenCL devices when a context exists and "OpenCLprocessing.enable" is
// set (decided once, in the constructor), otherwise on all cores.
#pragma once

#include <memory>

#include "processing/Effect.h"

namespace vusk {

class SaturationPPOCL;

// The grey of the saturation effects: the weights are swapped on purpose
// (0.114 on red, 0.299 on blue), as the OpenCL kernel has them.
inline float saturationGrey(const PixelRGB<float>& p) {
    float l = p.r * 0.114f + p.g * 0.587f;
    l += p.b * 0.299f;
    return l;
}

// grey + (c - grey) x s per channel, clamped to [0, 1] (a NaN gives 0).
inline PixelRGB<float> saturatePixel(const PixelRGB<float>& p, float s) {
    const float l = saturationGrey(p);
    auto channel = [&](float c) { return clampUnit((c - l) * s + l); };
    return {channel(p.r), channel(p.g), channel(p.b)};
}

// The OpenCL decision of the saturation effects: a processor when
// openCLPathEnabled() holds (with the log line saying so), else null.
std::unique_ptr<SaturationPPOCL> makeSaturationProcessor();

// Writes the saturated input into the output (same size; may be one image)
// on the processor when there is one, else on all cores. An OpenCL failure
// is logged and the image is done on the cores instead.
void saturateImage(const _ImageData<PixelRGB<float>>& in, _ImageData<PixelRGB<float>>& out, float s,
                   SaturationPPOCL* processor);

class SaturationEffect : public Effect {
public:
    SaturationEffect();
    ~SaturationEffect() override;

    // Always the whole image; false only when the output's size differs.
    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    // "Saturation" -100..100, default 0; s = 1 + value / 100.
    std::vector<Parameter> defaultParameters() const override;

    bool usesOpenCL() const { return oclProcessor_ != nullptr; }

private:
    std::unique_ptr<SaturationPPOCL> oclProcessor_;
};

}  // namespace vusk
