// Strengthens the colour differences of an image without changing its hues
// or brightness: each pixel's colour is tone-contrasted by three curves
// (dark, middle, bright, blended by the pixel's mean), and only the
// saturation of that copy is kept; hue and value stay the input's.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class ColorContrastEffect : public Effect {
public:
    ColorContrastEffect();
    ~ColorContrastEffect() override = default;

    // May run in place.
    bool processImage(EffectCallContext& ctx) override;
    // "Color Contrast" 0..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

// Three (amount, position) pairs: upper, middle, lower. Writes width x height pixels.
void applyColorContrast(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float upperAmount,
                        float upperPosition, float middleAmount, float middlePosition, float lowerAmount,
                        float lowerPosition);

// HSV with the hue in sectors, [0, 6).
void rgbToHsvSector(float r, float g, float b, float& hue, float& saturation, float& value);
void hsvSectorToRgb(float hue, float saturation, float value, float& r, float& g, float& b);

}  // namespace vusk
