/*
 * Spreads or narrows a colour's channels on the encoded values, then rescales in linear light to
 * recover the original grey, and finally limits the result to 0..1.
 */
#include "effects/color/VibrancePixel.h"

#include <algorithm>
#include <cmath>

#include "color/ColorConversions.h"

namespace vusk {

namespace {

// Linear-light grey; 0.2989 as the rule was tuned.
inline float linearGrey(float r, float g, float b) {
    float l = g * 0.587f + r * 0.2989f;
    l += b * 0.114f;
    return l;
}

}  // namespace

PixelRGB<float> vibrancePixel(const PixelRGB<float>& colour, float a, float white) {
    const float r = colour.r, g = colour.g, b = colour.b;
    const float mx = std::max(std::max(r, g), b);
    const float mn = std::min(std::min(r, g), b);
    const float d = mx - mn;
    // Greys have no hue to strengthen, and returning here keeps d from being 0 in the division
    // below.
    if (isFloatEqual(mx, mn)) return colour;

    const float grey = linearGrey(srgbToLinear(r), srgbToLinear(g), srgbToLinear(b));
    float k = a;
    // A largest red channel (ties included) changes at a quarter to half the rate.
    if (r == mx) k = (std::min(std::fabs((g - b) / d), 1.0f) + 1.0f) * a * 0.25f;
    // The spread between the channels is multiplied by m. With a = 0.6, (0.2, 0.5, 0.4) has d =
    // 0.3, m = 1.42 and sub = 0.204, and becomes (0.08, 0.506, 0.364).
    const float m = (1.0f - d) * k + 1.0f;
    const float sub = (2.0f - d) * k * mn;
    float r1 = srgbToLinear(r * m - sub), g1 = srgbToLinear(m * g - sub), b1 = srgbToLinear(m * b - sub);
    const float grey2 = linearGrey(r1, g1, b1);
    // A grey of zero cannot be scaled back to the original one, so the rescaling is skipped.
    if (grey2 != 0.0f && !std::isnan(grey2)) {
        const float restore = 1.0f / grey2;
        r1 = r1 * grey * restore;
        g1 = g1 * grey * restore;
        b1 = b1 * grey * restore;
        const float top = std::max(std::max(r1, g1), b1);
        if (linearToSrgb(top) > 1.0f) {
            // Chosen so that the largest channel lands on white.
            const float z = (white - grey2) / (top - grey2);
            r1 = (r1 - grey2) * z + grey2;
            g1 = (g1 - grey2) * z + grey2;
            b1 = (b1 - grey2) * z + grey2;
        }
    }
    return {clampUnit(linearToSrgb(r1)), clampUnit(linearToSrgb(g1)), clampUnit(linearToSrgb(b1))};
}

}  // namespace vusk
