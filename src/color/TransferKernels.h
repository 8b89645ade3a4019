// Transfer curves without library power functions: sampled into small
// tables read back by linear interpolation (any profile's curve), or, for
// the sRGB curve, a power split into octave and polynomial. The pixel
// kernels of the colour conversions are built on them. Each kernel has a
// portable form (plain C++, whatever the build targets) and, where the
// processor has it, an AVX2 form chosen at run time. Both read the same
// numbers the same way and give the same bits: where the vector form fuses a
// multiply-add, the portable one calls fmaf, which rounds once as well. So a
// pixel's value depends neither on the processor nor on whether it fell into
// a run of eight or a remainder (where an image's split among threads falls).
//
// Kernels work on runs of whole pixels in one thread; callers split images
// into bands and run the bands in parallel.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
        return std::fmaf(f, pairs[2 * i + 1], pairs[2 * i]);
    }
};

// x^p for a fixed p and x in [2^kLowestOctave, 1], without table reads: the
// exponent of x picks 2^(e p) from sixteen values and its mantissa m in
// [1, 2) goes through a polynomial in t = 2m - 3 fitted to m^p at start-up
// on Chebyshev nodes (relative error near 1e-8 for the sRGB exponents).
// Smaller x read as the lowest octave: the curves built on this switch to
// their linear foot far above it. The vector forms read the same numbers.
struct FixedPower {
    static constexpr int kLowestOctave = -15;
    static constexpr int kDegree = 7;
    float coefficients[kDegree + 1];  // lowest power first
    alignas(32) float octaves[16];    // 2^((k + kLowestOctave) p)

    explicit FixedPower(double p);

    float at(float x) const {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        const int biased = static_cast<int>(bits >> 23) - 127 - kLowestOctave;
        const int octave = biased < 0 ? 0 : (biased > 15 ? 15 : biased);
        const std::uint32_t mantissaBits = (bits & 0x7fffffu) | 0x3f800000u;
        float m;
        std::memcpy(&m, &mantissaBits, sizeof m);
        const float t = std::fmaf(m, 2.0f, -3.0f);
        float p = coefficients[kDegree];
        for (int i = kDegree - 1; i >= 0; --i) p = std::fmaf(p, t, coefficients[i]);
        return p * octaves[octave];
    }
};

// The sRGB curve's two powers, 2.4 and 1 / 2.4.
struct SrgbPowers {
    FixedPower decode{2.4};
    FixedPower encode{1.0 / 2.4};
};
const SrgbPowers& srgbPowers();

// The sRGB curves on the powers, clamped to [0, 1] (NaN as 0) on the way in
// and out; within 3e-7 of the exact formulas.
float decodeSrgbPower(float x);
float encodeSrgbPower(float y);

inline constexpr float kSrgbEncodeKnee = 0.0031308f;
inline constexpr float kSrgbEncodeSlope = 12.92f;

// The direct path's pixel routine on the powers: clamp, decode, matrix,
// clamp, encode, clamp. Within 4e-6 of tolvaRgbToSrgbPixel (the matrix and
// the steep foot of the encoding magnify the curves' error).
PixelRGB<float> tolvaRgbToSrgbPowerPixel(PixelRGB<float> in);

// The way back on the same powers, sRGB -> TolvaRGB, clamped in and out as
// above: every sRGB colour lies inside the working space's gamut.
PixelRGB<float> srgbToTolvaRgbPowerPixel(PixelRGB<float> in);

// Everything a matrix-shaper conversion of 16-bit samples needs: each input
// channel's curve read by sample value, the 3x3 matrix between the two
// linear spaces (row-major, out = M x in) and each output channel's inverse
// curve on s = sqrt(y) for y clamped to [0, 1]. When every output curve is
// the sRGB one, srgbEncode is set and the outputs are encoded by
// encodeSrgbPower instead of the tables.
struct MatrixShaperTables {
    const float* decode[3];  // 65536 entries each
    float matrix[9];
    const UniformTable* encode[3];
    bool srgbEncode = false;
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

// sRGB -> TolvaRGB over n pixels, clamped as srgbToTolvaRgbPowerPixel. Like
// the float forms above, in may be out: each pixel is read before it is written.
void srgbToTolvaPortable(const PixelRGB<float>* in, PixelRGB<float>* out, std::size_t n);
void srgbToTolvaAvx2(const PixelRGB<float>* in, PixelRGB<float>* out, std::size_t n);

// n pixels of three 16-bit samples into three floats each.
void decodedToFloatPortable(const MatrixShaperTables& t, const std::uint16_t* in, float* out, std::size_t n);
void decodedToFloatAvx2(const MatrixShaperTables& t, const std::uint16_t* in, float* out, std::size_t n);

// The best form for this processor.
template <typename Out>
void tolvaToSrgb(const PixelRGB<float>* in, Out* out, std::size_t n) {
    if (hasAvx2())
        tolvaToSrgbAvx2(in, out, n);
    else
        tolvaToSrgbPortable(in, out, n);
}
inline void srgbToTolva(const PixelRGB<float>* in, PixelRGB<float>* out, std::size_t n) {
    if (hasAvx2())
        srgbToTolvaAvx2(in, out, n);
    else
        srgbToTolvaPortable(in, out, n);
}
inline void decodedToFloat(const MatrixShaperTables& t, const std::uint16_t* in, float* out, std::size_t n) {
    if (hasAvx2())
        decodedToFloatAvx2(t, in, out, n);
    else
        decodedToFloatPortable(t, in, out, n);
}

}  // namespace kernels
}  // namespace vusk
