// The warmth of late daylight: each colour moves towards a warmer white
// point in XYZ, most in the mid-tones, its chroma rises, and it takes back
// the input's luma with a gentle mid-tone lift. Every tuning number is a key
// of the effect's settings, read on every run; the rule is baked into a
// colour table that is refilled when the two strengths change.
#pragma once

#include "effects/BakedTableEffect.h"

namespace vusk {

// The tuning numbers and strengths of one table fill.
struct WarmSkylightParams {
    float temperatureCorrection = 1.0f;
    float temperatureWeightPower = 0.1f;
    float temperatureWeightPowerHighlights = 0.3f;
    float a = 0.0f;
    PixelRGB<float> whiteGains{1.0f, 1.0f, 1.0f};
    float saturationCorrection = 1.3f;
    float saturationWeightPower = 0.1f;
    float saturationWeightPowerHighlights = 0.1f;
    float b = 0.0f;
    bool restoreLightness = true;
    float middleRaise = 0.7f;
    float lightnessCoefficient = 0.7f;
};

// (1 - y) y^p + y (1 - y)^q; an exponent of 0 gives the factor 1.
float lumaWeight(float y, float p, float q);

// The rule for one colour, clamped to 0..1.
PixelRGB<float> warmSkylightPixel(const WarmSkylightParams& params, const PixelRGB<float>& p);

class WarmSkylightEffect : public BakedTableEffect {
public:
    WarmSkylightEffect();

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    // "Amount" 0..100 default 0, "Color correction" -100..100 default 0.
    std::vector<Parameter> defaultParameters() const override;
};

// The parameters a run with strengths a and b takes from the effect's
// settings tree; a missing key or one that does not convert keeps its default.
WarmSkylightParams warmSkylightParams(const PropertyTree& settings, float a, float b);

}  // namespace vusk
