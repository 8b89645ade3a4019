// Single-point lookups of packed images at fractional positions.
//
// The bilinear samplers take index coordinates (position (i, j) is pixel
// (i, j)) and clamp the position into the image, NaN included, so every read
// stays inside. The bicubic sampler takes pixel-centre coordinates (the value
// of pixel (i, j) sits at (i + 0.5, j + 0.5)) and interpolates a clamped 4 x 4
// neighbourhood with the Catmull-Rom cubic.
//
// RGB images answer with a PixelARGB<float> whose a is the sum of the
// interpolation weights (1 within rounding); four-float images answer with
// their own pixel type. These run once or twice per output pixel inside
// parallel loops, so they are inline, lock nothing and allocate nothing.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/Types.h"

namespace vusk {

template <typename P>
inline constexpr bool isFourFloatPixel = std::is_same_v<P, PixelARGB<float>> || std::is_same_v<P, PixelRGBA<float>>;

namespace sampler_detail {

// Reads a pixel as four lanes: an RGB pixel becomes {1, r, g, b} so that the
// interpolated first lane is the sum of the weights.
inline PixelARGB<float> lanes(const PixelRGB<float>& p) { return {1.0f, p.r, p.g, p.b}; }
template <typename P>
requires isFourFloatPixel<P>
inline const P& lanes(const P& p) { return p; }

// f applied lane by lane to four four-float pixels.
template <typename P, typename F>
inline P lanewise(const P& a, const P& b, const P& c, const P& d, F f) {
    const float* pa = reinterpret_cast<const float*>(&a);
    const float* pb = reinterpret_cast<const float*>(&b);
    const float* pc = reinterpret_cast<const float*>(&c);
    const float* pd = reinterpret_cast<const float*>(&d);
    P out;
    float* po = reinterpret_cast<float*>(&out);
    for (int k = 0; k < 4; ++k) po[k] = f(pa[k], pb[k], pc[k], pd[k]);
    return out;
}

inline float combine(float w0, float a, float w1, float b, float w2, float c, float w3, float d) {
    return w0 * a + w1 * b + w2 * c + w3 * d;
}
template <typename P>
inline P combine(float w0, const P& a, float w1, const P& b, float w2, const P& c, float w3, const P& d) {
    return lanewise(a, b, c, d,
                    [&](float la, float lb, float lc, float ld) { return combine(w0, la, w1, lb, w2, lc, w3, ld); });
}

template <typename P>
inline auto at(const P* pixels, int width, int x, int y) -> decltype(lanes(pixels[0])) {
    return lanes(pixels[static_cast<std::int64_t>(y) * width + x]);
}
inline float at(const float* pixels, int width, int x, int y) {
    return pixels[static_cast<std::int64_t>(y) * width + x];
}

// Bilinear value at a position already inside [0, width-1] x [0, height-1].
template <typename P>
inline auto bilinearInside(const P* pixels, int width, int height, float x, float y) {
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    const int right = ix + 1 < width ? ix + 1 : ix;
    const int lower = iy + 1 < height ? iy + 1 : iy;
    return combine((1.0f - fx) * (1.0f - fy), at(pixels, width, ix, iy), fx * (1.0f - fy), at(pixels, width, right, iy),
                   (1.0f - fx) * fy, at(pixels, width, ix, lower), fx * fy, at(pixels, width, right, lower));
}

// Not above 0 (NaN included) becomes 0, above side - 1 becomes side - 1.
inline float clampToSide(float v, int side) {
    v = v > 0.0f ? v : 0.0f;
    const float last = static_cast<float>(side) - 1.0f;
    return v < last ? v : last;
}

// The share of a one-pixel footprint that lies inside the axis, and the
// position moved onto the nearest pixel centre when it lies beyond one.
inline float edgeWeight(float& v, int side) {
    if (v >= 0.0f) {
        const float last = static_cast<float>(side - 1);
        if (v < last) return 1.0f;
        const float w = v >= static_cast<float>(side) ? 0.0f : 1.0f - (v - last);
        v = last;
        return w;
    }
    const float w = v >= -1.0f ? v + 1.0f : 0.0f;
    v = 0.0f;
    return w;
}

}  // namespace sampler_detail

// Catmull-Rom spline through p1 (t = 0) and p2 (t = 1); its four weights sum to 1.
inline float catmullRom(float p0, float p1, float p2, float p3, float t) {
    const float c3 = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
    const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c1 = 0.5f * p2 - 0.5f * p0;
    return ((c3 * t + c2) * t + c1) * t + p1;
}
template <typename P>
requires isFourFloatPixel<P>
inline P catmullRom(const P& p0, const P& p1, const P& p2, const P& p3, float t) {
    return sampler_detail::lanewise(p0, p1, p2, p3,
                                    [t](float a, float b, float c, float d) { return catmullRom(a, b, c, d, t); });
}

template <typename P>
requires(std::is_same_v<P, float> || std::is_same_v<P, PixelRGB<float>> ||
         isFourFloatPixel<P>) inline auto sampleBilinear(const P* pixels, int width, int height, float x, float y) {
    return sampler_detail::bilinearInside(pixels, width, height, sampler_detail::clampToSide(x, width),
                                          sampler_detail::clampToSide(y, height));
}

// As sampleBilinear; weight receives the part of a one-pixel footprint around
// the position that lies inside the image, falling linearly from 1 to 0 over
// the band one pixel beyond the first and last pixel centres. The value is
// not multiplied by it.
template <typename P>
requires(std::is_same_v<P, float> || std::is_same_v<P, PixelRGB<float>> ||
         isFourFloatPixel<P>) inline auto sampleBilinearWeighted(const P* pixels, int width, int height, float x,
                                                                 float y, float& weight) {
    const float wx = sampler_detail::edgeWeight(x, width);
    const float wy = sampler_detail::edgeWeight(y, height);
    weight = wx * wy;
    return sampler_detail::bilinearInside(pixels, width, height, x, y);
}

template <typename P>
requires(std::is_same_v<P, float> || std::is_same_v<P, PixelRGB<float>> ||
         isFourFloatPixel<P>) inline auto sampleBicubic(const P* pixels, int width, int height, float x, float y) {
    using sampler_detail::at;
    // Beyond two pixels outside, all 16 taps clamp to the same edge pixels
    // whatever the position, so holding the position there changes no result
    // and keeps NaN and huge positions from becoming out-of-range indices.
    auto hold = [](float v, int side) {
        if (!(v > -2.0f)) return -2.0f;
        const float hi = static_cast<float>(side) + 1.0f;
        return v < hi ? v : hi;
    };
    const float u = hold(x - 0.5f, width);
    const float v = hold(y - 0.5f, height);
    const float fu = std::floor(u);
    const float fv = std::floor(v);
    const int ix = static_cast<int>(fu);
    const int iy = static_cast<int>(fv);
    const float tx = u - fu;
    const float ty = v - fv;
    auto col = [&](int i) { return i < 0 ? 0 : (i > width - 1 ? width - 1 : i); };
    auto row = [&](int j) { return j < 0 ? 0 : (j > height - 1 ? height - 1 : j); };
    const int c0 = col(ix - 1), c1 = col(ix), c2 = col(ix + 1), c3 = col(ix + 2);
    auto h = [&](int j) {
        const int r = row(j);
        return catmullRom(at(pixels, width, c0, r), at(pixels, width, c1, r), at(pixels, width, c2, r),
                          at(pixels, width, c3, r), tx);
    };
    return catmullRom(h(iy - 1), h(iy), h(iy + 1), h(iy + 2), ty);
}

}  // namespace vusk
