// Bilinear lookups of RGB images at normalised positions (0 is the first
// column or row, 1 the far end), with the small per-pixel helpers that
// travel with them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/Types.h"
#include "filters/PointSamplers.h"

namespace vusk {

// 1 maps onto the last pixel; a position outside [0, 1] (NaN included) is black.
inline PixelRGB<float> sampleBilinearUnit(float u, float v, int width, int height, const PixelRGB<float>* pixels) {
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) return {0.0f, 0.0f, 0.0f};
    const float X = static_cast<float>(width - 1) * u;
    const float Y = static_cast<float>(height - 1) * v;
    const int x0 = static_cast<int>(X);
    const int y0 = static_cast<int>(Y);
    const float fx = X - static_cast<float>(x0);
    const float fy = Y - static_cast<float>(y0);
    const int x1 = std::min(x0 + 1, width - 1);
    const int y1 = std::min(y0 + 1, height - 1);
    auto P = [&](int x, int y) { return pixels[static_cast<std::int64_t>(y) * width + x]; };
    auto lerp = [](const PixelRGB<float>& a, const PixelRGB<float>& b, float f) {
        return PixelRGB<float>(a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f);
    };
    const PixelRGB<float> top = lerp(P(x0, y0), P(x1, y0), fx);
    const PixelRGB<float> bottom = lerp(P(x0, y1), P(x1, y1), fx);
    return lerp(top, bottom, fy);
}

namespace sampler_detail {

// The first pixel of the interpolation cell along one axis and the fraction
// from it, for a position scaled by (side - margin). Past side - 2 the cell
// stays the last one and the fraction grows beyond 1, extrapolating from the
// last two pixels. The cell is also held at 0 for positions below 0 and for
// a side of 1, so that no read leaves the image.
struct ClampedCell {
    int first, second;
    float fraction;
};
inline ClampedCell clampedCell(float t, int side, int margin) {
    const float X = static_cast<float>(side - margin) * t;
    const float limit = static_cast<float>(side - 2);
    float pinned = X < limit ? X : limit;
    pinned = pinned > 0.0f ? pinned : 0.0f;
    const int first = static_cast<int>(pinned);
    return {first, std::min(first + 1, side - 1), X - static_cast<float>(first)};
}

}  // namespace sampler_detail

// 1 maps onto side - margin (callers pass 0, or 1 to land exactly on the last
// pixel); the interpolation cell stays inside the image.
inline PixelRGB<float> sampleBilinearClamped(float u, float v, int width, int height, const PixelRGB<float>* pixels,
                                             int margin) {
    const auto cx = sampler_detail::clampedCell(u, width, margin);
    const auto cy = sampler_detail::clampedCell(v, height, margin);
    const float fx = cx.fraction, fy = cy.fraction;
    const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
    auto P = [&](int x, int y) { return pixels[static_cast<std::int64_t>(y) * width + x]; };
    const PixelRGB<float> a = P(cx.first, cy.first), b = P(cx.second, cy.first), c = P(cx.first, cy.second),
                          d = P(cx.second, cy.second);
    return {a.r * w00 + b.r * w10 + c.r * w01 + d.r * w11, a.g * w00 + b.g * w10 + c.g * w01 + d.g * w11,
            a.b * w00 + b.b * w10 + c.b * w01 + d.b * w11};
}

// The four-float form, with the margin fixed at 1.
template <typename P>
requires isFourFloatPixel<P>
inline P sampleBilinearClamped(float u, float v, int width, int height, const P* pixels) {
    const auto cx = sampler_detail::clampedCell(u, width, 1);
    const auto cy = sampler_detail::clampedCell(v, height, 1);
    const float fx = cx.fraction, fy = cy.fraction;
    using sampler_detail::at;
    return sampler_detail::combine((1.0f - fx) * (1.0f - fy), at(pixels, width, cx.first, cy.first), fx * (1.0f - fy),
                                   at(pixels, width, cx.second, cy.first), (1.0f - fx) * fy,
                                   at(pixels, width, cx.first, cy.second), fx * fy,
                                   at(pixels, width, cx.second, cy.second));
}

// (h, s, v) with the hue in [0, 1]; the argument is overwritten with the same triple.
inline PixelRGB<float> rgbToHsvUnit(PixelRGB<float>& pixel) {
    float r = pixel.r, g = pixel.g, b = pixel.b;
    float K = 0.0f;
    if (!(g >= b)) {
        std::swap(g, b);
        K = -1.0f;
    }
    if (!(r >= g)) {
        std::swap(r, g);
        K = -0.33333334f - K;
    }
    const float chroma = r - std::min(g, b);
    const float h = std::fabs(K + (g - b) / (chroma * 6.0f + 1e-20f));
    const float s = chroma / (r + 1e-20f);
    pixel = {h, s, r};
    return pixel;
}

// One pixel of a blend mode at an opacity: 0 mixes at half the opacity,
// 1 soft light, 3 overlay, 5 screen, any other multiply. For every mode but 0
// the blend argument receives the full-strength blended value.
inline PixelRGB<float> blendPixels(const PixelRGB<float>& base, PixelRGB<float>& blend, float opacity, int mode) {
    auto channel = [&](float b, float& s) {
        if (mode == 0) return b + (s - b) * (opacity * 0.5f);
        float t;
        switch (mode) {
            case 1:
                t = s >= 0.5f ? 2.0f * b * (1.0f - s) + std::sqrt(b) * (2.0f * s - 1.0f)
                              : 2.0f * b * s + (1.0f - 2.0f * s) * (b * b);
                break;
            case 3: t = b >= 0.5f ? 1.0f - 2.0f * (1.0f - b) * (1.0f - s) : 2.0f * b * s; break;
            case 5: t = s + b - s * b; break;
            default: t = b * s; break;
        }
        s = t;
        return (t - b) * opacity + b;
    };
    PixelRGB<float> out;
    out.r = channel(base.r, blend.r);
    out.g = channel(base.g, blend.g);
    out.b = channel(base.b, blend.b);
    return out;
}

}  // namespace vusk
