#include "color/TransferKernels.h"

#include <xmmintrin.h>

#include <cmath>

#include "color/ColorMatrices.h"

namespace vusk {

namespace {

template <typename F>
void fillTable(UniformTable& table, F curve) {
    table.fill([&](int k) { return curve(static_cast<double>(k) / UniformTable::kIntervals); });
}

SrgbDirectTables makeSrgbDirectTables() {
    SrgbDirectTables t;
    fillTable(t.decode, [](double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); });
    // y^(1/2.4) with y = s^2; written as p + 0.055 (p - 1) so white stays 1.
    fillTable(t.encodePower, [](double s) {
        const double p = std::pow(s, 2.0 / 2.4);
        return p + 0.055 * (p - 1.0);
    });
    return t;
}

constexpr const std::array<float, 9>& kM = kTolvaToSrgbMatrix;

// v is in [0, 1]. The SSE conversion rounds to nearest, ties to even, like
// the vector forms, without a library call.
template <typename Sample>
Sample scaledSample(float v, float scale) {
    return static_cast<Sample>(_mm_cvtss_si32(_mm_set_ss(v * scale)));
}

inline float encodeOnTable(const UniformTable& power, float y) {
    y = clampUnit(y);
    if (!(y > kSrgbEncodeKnee)) return kSrgbEncodeSlope * y;
    return power.at(std::sqrt(y));
}

// The loops below take the tables once and keep this inlined, not a call
// through the library's symbol table per sample.
inline PixelRGB<float> pixelOnTables(const SrgbDirectTables& t, PixelRGB<float> in) {
    const float r = t.decode.at(clampUnit(in.r));
    const float g = t.decode.at(clampUnit(in.g));
    const float b = t.decode.at(clampUnit(in.b));
    // Interpolating between samples of at most 1 stays at most 1: no clamp after encoding.
    return {encodeOnTable(t.encodePower, kM[0] * r + kM[1] * g + kM[2] * b),
            encodeOnTable(t.encodePower, kM[3] * r + kM[4] * g + kM[5] * b),
            encodeOnTable(t.encodePower, kM[6] * r + kM[7] * g + kM[8] * b)};
}

inline void decodedPixelOnTables(const MatrixShaperTables& t, const std::uint16_t* in, float* out) {
    const float r = t.decode[0][in[0]], g = t.decode[1][in[1]], b = t.decode[2][in[2]];
    const float* m = t.matrix;
    for (int c = 0; c < 3; ++c)
        out[c] = t.encode[c]->at(std::sqrt(clampUnit(m[3 * c] * r + m[3 * c + 1] * g + m[3 * c + 2] * b)));
}

template <typename Sample>
void toIntegerSamples(const PixelRGB<float>* in, PixelRGB<Sample>* out, std::size_t n, float scale) {
    const SrgbDirectTables& t = srgbDirectTables();
    for (std::size_t i = 0; i < n; ++i) {
        const PixelRGB<float> p = pixelOnTables(t, in[i]);
        out[i] = {scaledSample<Sample>(p.r, scale), scaledSample<Sample>(p.g, scale), scaledSample<Sample>(p.b, scale)};
    }
}

}  // namespace

const SrgbDirectTables& srgbDirectTables() {
    static const SrgbDirectTables tables = makeSrgbDirectTables();
    return tables;
}

float decodeSrgbTable(float x) { return srgbDirectTables().decode.at(clampUnit(x)); }

float encodeSrgbTable(float y) { return encodeOnTable(srgbDirectTables().encodePower, y); }

PixelRGB<float> tolvaRgbToSrgbTablePixel(PixelRGB<float> in) { return pixelOnTables(srgbDirectTables(), in); }

void decodedPixelToFloat(const MatrixShaperTables& t, const std::uint16_t* in, float* out) {
    decodedPixelOnTables(t, in, out);
}

namespace kernels {

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}

void tolvaToSrgbPortable(const PixelRGB<float>* in, PixelRGB<float>* out, std::size_t n) {
    const SrgbDirectTables& t = srgbDirectTables();
    for (std::size_t i = 0; i < n; ++i) out[i] = pixelOnTables(t, in[i]);
}

void tolvaToSrgbPortable(const PixelRGB<float>* in, PixelRGB<unsigned char>* out, std::size_t n) {
    toIntegerSamples(in, out, n, 255.0f);
}

void tolvaToSrgbPortable(const PixelRGB<float>* in, PixelRGB<unsigned short>* out, std::size_t n) {
    toIntegerSamples(in, out, n, 65535.0f);
}

void decodedToFloatPortable(const MatrixShaperTables& t, const std::uint16_t* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) decodedPixelOnTables(t, in + 3 * i, out + 3 * i);
}

}  // namespace kernels
}  // namespace vusk
