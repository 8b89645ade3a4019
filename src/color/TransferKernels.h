// Transfer curves sampled into small tables and read back by linear
// interpolation, and the pixel kernels of the colour conversions built on
// them: a few loads a sample instead of a power function. Each kernel has a
// portable form (plain C++, whatever the build targets) and, where the
// processor has it, an AVX2 form chosen at run time; both read the same
// tables the same way and agree to rounding (the vector form fuses its
// multiply-adds).
//
// Kernels work on runs of whole pixels in one thread; callers split images
// into bands and run the bands in parallel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Types.h"

namespace vusk {

// A curve on [0, 1] sampled at kIntervals + 1 evenly spaced arguments. Each
// sample is stored beside the step to the next one (0 after the last), so
// one 8-byte read serves an interpolation and reading at exactly 1 needs no
// test. 16 KB: two tables stay in the first-level cache.
struct UniformTable {
    static constexpr int kIntervals = 2048;
    alignas(64) float pairs[2 * (kIntervals + 1)];

    // sampleAt(k) gives the curve at k / kIntervals, k = 0..kIntervals.
    template <typename F>
    void fill(F sampleAt) {
        for (int k = 0; k <= kIntervals; ++k) pairs[2 * k] = static_cast<float>(sampleAt(k));
        for (int k = 0; k < kIntervals; ++k) pairs[2 * k + 1] = pairs[2 * k + 2] - pairs[2 * k];
        pairs[2 * kIntervals + 1] = 0.0f;
    }

    // Linear interpolation at x, which must lie in [0, 1].
    float at(float x) const {
        const float t = x * static_cast<float>(kIntervals);
        const int i = static_cast<int>(t);
        const float f = t - static_cast<float>(i);
        return pairs[2 * i] + f * pairs[2 * i + 1];
    }
};

// The direct TolvaRGB -> sRGB path's curves. The decoding curve is sampled
// whole (its kink at the knee costs less than 1e-7). The encoding curve's
// power part is sampled on s = sqrt(y), which puts the samples where it
// bends; its linear foot below the knee is computed, not read. Largest
// error against the exact formulas: about 1.3e-7 each.
struct SrgbDirectTables {
    UniformTable decode;       // x -> linear, x in [0, 1]
    UniformTable encodePower;  // sqrt(y) -> 1.055 y^(1/2.4) - 0.055
};
const SrgbDirectTables& srgbDirectTables();

inline constexpr float kSrgbEncodeKnee = 0.0031308f;
inline constexpr float kSrgbEncodeSlope = 12.92f;

// Clamped to [0, 1] (NaN as 0) and decoded / encoded through the tables.
float decodeSrgbTable(float x);
float encodeSrgbTable(float y);

// The direct path's pixel routine on the tables: clamp, decode, matrix,
// clamp, encode, clamp. Within 1e-6 of tolvaRgbToSrgbPixel.
PixelRGB<float> tolvaRgbToSrgbTablePixel(PixelRGB<float> in);

// Everything a matrix-shaper conversion of 16-bit samples needs: each input
// channel's curve read by sample value, the 3x3 matrix between the two
// linear spaces (row-major, out = M x in) and each output channel's inverse
// curve on s = sqrt(y) for y clamped to [0, 1].
struct MatrixShaperTables {
    const float* decode[3];  // 65536 entries each
    float matrix[9];
    const UniformTable* encode[3];
};

// One pixel of three 16-bit samples into three floats in [0, 1].
void decodedPixelToFloat(const MatrixShaperTables& t, const std::uint16_t* in, float* out);

namespace kernels {

// True when the AVX2 forms can run here (AVX2 and FMA).
bool hasAvx2();

// TolvaRGB -> sRGB over n pixels; the integer forms scale by 255 or 65535
// and round to nearest, ties to even, with saturation.
void tolvaToSrgbPortable(const PixelRGB<float>* in, PixelRGB<float>* out, std::size_t n);
void tolvaToSrgbPortable(const PixelRGB<float>* in, PixelRGB<unsigned char>* out, std::size_t n);
void tolvaToSrgbPortable(const PixelRGB<float>* in, PixelRGB<unsigned short>* out, std::size_t n);
void tolvaToSrgbAvx2(const PixelRGB<float>* in, PixelRGB<float>* out, std::size_t n);
void tolvaToSrgbAvx2(const PixelRGB<float>* in, PixelRGB<unsigned char>* out, std::size_t n);
void tolvaToSrgbAvx2(const PixelRGB<float>* in, PixelRGB<unsigned short>* out, std::size_t n);

// n pixels of three 16-bit samples into three floats each.
void decodedToFloatPortable(const MatrixShaperTables& t, const std::uint16_t* in, float* out, std::size_t n);
void decodedToFloatAvx2(const MatrixShaperTables& t, const std::uint16_t* in, float* out, std::size_t n);

// The best form for this processor.
template <typename Out>
void tolvaToSrgb(const PixelRGB<float>* in, Out* out, std::size_t n) {
    if (hasAvx2()) tolvaToSrgbAvx2(in, out, n);
    else tolvaToSrgbPortable(in, out, n);
}
inline void decodedToFloat(const MatrixShaperTables& t, const std::uint16_t* in, float* out, std::size_t n) {
    if (hasAvx2()) decodedToFloatAvx2(t, in, out, n);
    else decodedToFloatPortable(t, in, out, n);
}

}  // namespace kernels
}  // namespace vusk
