/*
 * Derives two tone curves from one formula family and runs every pixel through them in parallel. A
 * pixel's luma passes the whites curve first and the blacks curve second, and the ratio of final
 * to original luma scales all three channels. Both curves are built once per call, before the loop
 * that shares them.
 */
#include "filters/ShadowHighlightCurves.h"

#include <tbb/parallel_for.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "color/Curve.h"

namespace vusk {

namespace {

// Added to both sides of a luma ratio, so black staying black gives 1 instead of 0 / 0.
constexpr float kRatioEps = 1.5259022e-05f;  // 1/65535

// F(u) = c (1 - (1 - u)^q) + k u + (1 - c - k) u^p with c = (1 - k) / q:
// F(0) = 0, F(1) = 1, F'(0) = 1; k sets the slope of the middle tones.
float toneFamily(float u, float k, float q, float p) {
    const float c = (1.0f - k) / q;
    return c * (1.0f - std::pow(1.0f - u, q)) + k * u + (1.0f - c - k) * std::pow(u, p);
}

std::unique_ptr<grfx::curve_ext_t> makeCurve(std::function<float(float)> f) {
    auto curve = std::make_unique<grfx::curve_ext_t>(std::move(f));
    curve->updateExtension();
    return curve;
}

}  // namespace

float whitesCurve(float x, float a, float t) {
    const float u = clampUnit(x);
    const float q = a > 0.0f ? 3.0f : 1.4f;
    const float p = a > 0.0f ? 5.0f : 12.0f;
    const float s = a > 0.0f ? 1.5f - (t + 1.0f) * 0.5f : 2.0f;
    // Both branches meet near k = 1 at a = 0, where the family is almost the identity. At a = 1, k
    // is 2.5 for t = -1 but 1.5 for t = 1; at a = -1 it is 0.3.
    const float k = a >= 0.0f ? (s - 0.00001f) * a + 1.00001f : (a + 1.0f) * 0.70001f + 0.3f;
    return clampUnit(toneFamily(u, k, q, p));
}

float blacksCurve(float x, float a) {
    const float u = clampUnit(x);
    const float q = a > 0.0f ? 1.6f : 1.7f;
    const float p = a > 0.0f ? 6.0f : 4.0f;
    // The slope 1 - m is 3 at a = -1, about 1 at 0 and 0.3 at 1.
    const float m = a >= 0.0f ? a * 0.69999f + 0.00001f : (a + 1.0f) * 2.00001f - 2.0f;
    // The mirror image of the family: 1 - F(1 - u).
    return clampUnit(1.0f - toneFamily(1.0f - u, 1.0f - m, q, p));
}

void applyShadowHighlightCurves(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, float blacks,
                                float whites, float level, bool saturationFix) {
    if (width <= 0 || height <= 0) return;
    // Nearly a switch around 0.44: a level of 0.40 gives about -0.96, 0.48 about 0.96.
    const float t = std::tanh((level - 0.44f) * 50.0f);
    const auto W = makeCurve([whites, t](float x) { return whitesCurve(x, whites, t); });
    const auto B = makeCurve([blacks](float x) { return blacksCurve(x, blacks); });
    const bool fixSaturation = saturationFix && blacks < 0.0f;
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    tbb::parallel_for(std::int64_t(0), n, [&](std::int64_t i) {
        PixelRGB<float> c = src[i];
        const float Y = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
        const float y1 = W->evaluate(Y);
        const float y2 = B->evaluate(y1);
        const float ratio = (clampUnit(y2) + kRatioEps) / (clampUnit(Y) + kRatioEps);
        c.r *= ratio;
        c.g *= ratio;
        c.b *= ratio;
        if (fixSaturation) {
            // Measured from y1, so only the blacks step counts: rho = 1 leaves chroma about as it
            // was, rho = 0.5 scales it by 1.75.
            const float rho = (clampUnit(y2) + kRatioEps) / (clampUnit(y1) + kRatioEps);
            const float sigma = 2.0f - rho * rho;
            const float Ys = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
            const float Cb = (c.b - Ys) * 0.565f * sigma;
            const float Cr = (c.r - Ys) * 0.713f * sigma;
            c = {Ys + 1.403f * Cr, Ys - 0.344f * Cb - 0.714f * Cr, Ys + 1.77f * Cb};
        }
        dst[i] = c;
    });
}

}  // namespace vusk
