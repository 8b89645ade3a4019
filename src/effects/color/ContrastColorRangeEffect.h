// "Color Contrast" around a chosen "Hue": colours near the hue are brightened
// through an S-curve gain and colours near the opposite hue darkened, by hue
// sector, saturation and lightness; the result is made a little more
// saturated and contrasty, then "Brightness" and "Contrast" apply on top. The
// whole colour step is baked into a 33^3 table.
#pragma once

#include "effects/BakedTableEffect.h"

namespace vusk {

// The values the four sliders derive.
struct ColorRangeSettings {
    float hue = 0.0f;  // whole degrees, 0..360
    float oppositeHue = 180.0f;
    float colorContrast = 0.0f;  // cc, 0..100
    float saturation = 1.0f;     // s, 1..1.5
    float brightness = 1.0f;     // b, 0.9..1.1 (1: no brightness step)
    float contrast = 1.0f;       // c, 0.775..1.345 (1: no contrast step)
    float weight = 0.0f;         // w, 0..0.8
};
ColorRangeSettings colorRangeSettings(const EffectParameters& parameters);

// The colour's S-curve gain before its shaping: the sector gains of the
// chosen and the opposite hue blended by the colour's hue distance, faded
// out with lower saturation and toward black and white.
float colorRangeGain(const ColorRangeSettings& settings, float hue, float saturation, float lightness);

// The gain's shaping: squared above 1, cut to 70 % below 0.5 and raised to
// the power 1.5 above colour contrast 50 (weight above 0.4); scale is the
// S-curve's stretch, 0.8 for a darkening gain.
float shapeColorRangeGain(float k, float weight, float* scale);

// The table's colour for one grid colour.
PixelRGB<float> colorRangeColor(const ColorRangeSettings& settings, const PixelRGB<float>& colour);

// Pulls channels whose largest exceeds 1.0039176 toward their mean, keeping
// their sum, until the largest is that bound, then clamps to 0..1.
void desaturateOutOfRange(float& r, float& g, float& b);

class ContrastColorRangeEffect : public BakedTableEffect {
public:
    ContrastColorRangeEffect();

    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
