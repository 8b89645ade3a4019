// The automatic brightness and contrast of a single-image HDR result: which
// brightness and contrast bring the merge closest to the photograph it came
// from, measured on small blurred maps of the largest channel, and the
// softened correction applied.
#pragma once

#include <memory>
#include <utility>

#include "core/ImageData.h"
#include "core/PowLut.h"

namespace vusk {

// The tone curves of one brightness and contrast, through power tables of
// the library's default size.
struct BrightnessContrastCurves {
    BrightnessContrastCurves(float brightness, float contrast);

    // Brightness (a power on 1 - x), then the S-curve about 0.5; the parts
    // above 1 and below 0 pass through both.
    float tone(float x) const;

    float brightness;
    float exponent;  // 1 - 0.7 |brightness|
    PowLut darken;
    PowLut brighten;
    PowLut contrast;
};

// Mean over the cells of (clamp01(tone(source)) - target)^2; not a number for
// an empty grid.
double brightnessContrastError(const float* source, const float* target, int gw, int gh,
                               const BrightnessContrastCurves& curves);

// (contrast, brightness) that bring merged closest to reference: brightness
// searched in [-0.75, 0], then contrast in [0, 0.75], to 0.01. Images of
// different sizes or without pixels give (0, 0) with an error line.
std::pair<float, float> autoBrightnessContrast(std::shared_ptr<_ImageData<PixelRGB<float>>> reference,
                                               std::shared_ptr<_ImageData<PixelRGB<float>>> merged);

// A fifth of the estimate, with a standing contrast of 0.1, on every channel;
// nothing is clamped.
void applyBrightnessContrast(std::shared_ptr<_ImageData<PixelRGB<float>>> image, float brightness, float contrast);

}  // namespace vusk
