// Image helpers of raw development built on the guided filters, the bilinear
// resize, the HSL conversions and the power tables: an estimate taken at the
// brightest pixels, processing at half resolution carried back as a smooth
// gain map, a guided detail boost, and the brightness curve per channel or on
// HSL lightness.
//
// Images are packed rows of width x height pixels.
#pragma once

#include <cstddef>
#include <functional>

#include "core/PowLut.h"
#include "core/Types.h"

namespace vusk {

// brightnessCurve with its power taken from a table: 1 - q(1 - (x - e)) + e,
// e the part of x above 1. The table holds the exponent brightnessCurve
// chooses for the strength (1 / (1 - 0.7|k|) for k >= 0, else 1 - 0.7|k|).
inline float brightnessCurve(float x, const PowLut& table) {
    const float excess = x > 1.0f ? x - 1.0f : 0.0f;
    return 1.0f - table.pow(1.0f - (x - excess)) + excess;
}

// A scalar taken at the pixels whose largest channel reaches the highest
// value seen so far in row-major order (at least 1.0), relative to the
// guided-filtered inverted minimum channel; 0 when every channel stays
// below 1.0. scale sets the filter radius as a fraction of the width.
float estimateBrightPixelFactor(const PixelARGB<float>* image, int width, int height, float scale);
float estimateBrightPixelFactor(const PixelRGB<float>* image, int width, int height, float scale);

// The callback's signature: (input, output, width, height) of a half-size
// image; it is called with input == output and works in place.
using HalfResolutionCallback = std::function<void(PixelARGB<float>*, PixelARGB<float>*, int, int)>;

// Runs callback on a nearest-sampled copy of width / 2 x height * (width / 2)
// / width pixels and writes image times the bilinearly enlarged per-component
// gain (processed + 1e-4) / (original + 1e-4) to output, which may be image.
// The four components are treated alike. An empty callback throws
// std::bad_function_call before anything is written; an image whose half
// size has no pixels leaves output untouched.
void applyAtHalfResolution(const PixelARGB<float>* image, PixelARGB<float>* output, int width, int height,
                           HalfResolutionCallback callback);

// In place: plane = (amount + 1) * (plane - base) + base, base the guided
// filter of the plane with radius 10 * radiusFactor and sigma 0.1 * sigmaFactor.
void guidedDetailBoost(float* plane, std::size_t width, std::size_t height, float amount, float radiusFactor,
                       float sigmaFactor);

// The brightness curve of strength k (k > 0 brightens, k < 0 darkens) on each
// channel, or with hsl on the HSL lightness through power tables; the part of
// a channel above 1 passes through on both paths. The four-float form writes
// a = 1 in every output pixel. destination may be source.
void applyBrightnessCurve(const PixelRGB<float>* source, PixelRGB<float>* destination, int width, int height, float k,
                          bool hsl);
void applyBrightnessCurve(const PixelARGB<float>* source, PixelARGB<float>* destination, int width, int height, float k,
                          bool hsl);

}  // namespace vusk
