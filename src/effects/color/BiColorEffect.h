// A graduated two-colour filter: one colour tints the part of the picture
// above a straight, soft-edged line and another the part below it. The line
// lies in the layer's working canvas, so it stays put whether a preview, a
// tile or the full image is processed.
#pragma once

#include <vector>

#include "processing/Effect.h"

namespace vusk {

// One tint pass on channel value x: the soft-light blend of x with the top
// and the bottom colour channel, mixed by the bottom share t, applied with
// the given strength.
inline float biColorTint(float x, float top, float bottom, float t, float strength) {
    const float softTop = (1.0f - 2.0f * top) * x * x + 2.0f * x * top;
    const float softBottom = (1.0f - 2.0f * bottom) * x * x + 2.0f * x * bottom;
    const float mix = softTop + (softBottom - softTop) * t;
    return x + (mix - x) * strength;
}

class BiColorEffect : public Effect {
public:
    BiColorEffect();
    ~BiColorEffect() override = default;

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    // "Amount", the hue, saturation and lightness of each colour and its switch, the band ("Blend", shifts,
    // "Rotation") and "Preset" (carried, not read).
    std::vector<Parameter> defaultParameters() const override;

    // The working-space colour of one side: the HSV colour (lightness as
    // value) taken as sRGB, or sRGB grey 0.5 when the side is switched off.
    static PixelRGB<float> sideColour(float hueDegrees, float saturation, float value, bool enabled);
};

}  // namespace vusk
