/*
 * Computes a plane of each pixel's largest channel, smooths it in place with the guided filter,
 * and multiplies the pixels by a gain looked up at the smoothed value. Darkening takes the same
 * path on inverted pixels, which both loops derive again from src.
 */
#include "filters/DynBrightness.h"

#include <tbb/parallel_for.h>

#include <cmath>
#include <cstddef>

#include "color/Curve.h"
#include "filters/FilterBuffers.h"
#include "filters/GuidedFilter.h"

namespace vusk {

namespace {

constexpr float kSmallestNormal = 1.17549435e-38f;

// The pixel the gain multiplies: the source itself, or its inverse in 0..1
// when darkening.
inline PixelRGB<float> workingPixel(const PixelRGB<float>& c, bool darken) {
    if (!darken) return c;
    return {1.0f - clampUnit(c.r), 1.0f - clampUnit(c.g), 1.0f - clampUnit(c.b)};
}

}  // namespace

float dynBrightnessGain(float x, float strength) {
    if (!(x >= kSmallestNormal)) return 50.0f;
    const float e = 1.0f - strength * 0.65f;
    // With strength 1, x = 0.25 gives 0.25^-0.4875, about 1.97, and x = 1 gives 1. Above 1 the
    // exponent turns positive and the gain rises again.
    return std::pow(x, ((1.0f - e) * x + e) - 1.0f);
}

void applyDynBrightness(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float amount,
                        float scale) {
    if (width <= 0 || height <= 0) return;
    const bool darken = amount < 0.0f;
    const float strength = std::fabs(amount);
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    // The smoothing replaces the brightness plane: the filter reads each
    // pixel before it writes it, and only the smoothing is read after.
    FilterBuffer<float> brightness(n);
    float* P = brightness.get();
    float* Q = P;
    tbb::parallel_for(std::size_t(0), n, [&](std::size_t k) {
        const PixelRGB<float> q = workingPixel(src[k], darken);
        float m = q.r;
        if (q.g > m) m = q.g;
        if (q.b > m) m = q.b;
        P[k] = m;
    });

    const float radius = static_cast<float>(width) * 0.0225f * scale;
    const float sigma = (strength * 1.5f + 1.0f) * 0.04f;
    fastGuidedFilter(P, Q, static_cast<std::size_t>(width), static_cast<std::size_t>(height), radius, sigma);

    grfx::curve_ext_t gain([strength](float x) { return dynBrightnessGain(x, strength); });
    gain.updateExtension();

    tbb::parallel_for(std::size_t(0), n, [&](std::size_t k) {
        // Only pixel k of src is read before pixel k of dst is written, which is what allows dst
        // to be src.
        PixelRGB<float> q = workingPixel(src[k], darken);
        const float v = Q[k];
        // A black or NaN neighbourhood leaves the pixel unscaled instead of taking the gain of 50.
        if (v > kSmallestNormal) {
            const float g = gain.evaluate(v);
            q.r *= g;
            q.g *= g;
            q.b *= g;
        }
        // With amount -1, a gray of 0.8 inverts to 0.2; at v = 0.2 the gain is about 2.31, giving
        // 0.46 and a result of 0.54.
        dst[k] = darken ? PixelRGB<float>{1.0f - q.r, 1.0f - q.g, 1.0f - q.b} : q;
    });
}

}  // namespace vusk
