// The vibrance colour rule shared by the vibrance effects: colourfulness is
// raised or lowered with a weight that falls as the colour's spread grows,
// red-dominant (skin-like) colours get a quarter to a half of the strength,
// the luminance is restored, and colours that would leave the displayable
// range are pulled back towards it.
#pragma once

#include "core/Types.h"

namespace vusk {

// The strength a (-1..0.6 from the slider) for one colour c in [0, 1];
// k = srgbToLinear(1), the linear ceiling a pulled-back channel lands on.
// The result is clamped to [0, 1].
PixelRGB<float> vibrancePixel(float a, float k, const PixelRGB<float>& c);

// The strength vibrancePixel gives colour c: a, cut for red-dominant colours
// to a * (1 + min(|g - b| / d, 1)) / 4 with d the colour's spread.
float vibranceStrength(float a, const PixelRGB<float>& c);

}  // namespace vusk
