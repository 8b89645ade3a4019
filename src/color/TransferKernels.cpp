#include "color/TransferKernels.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "color/ColorMatrices.h"

namespace vusk {

namespace {

constexpr const std::array<float, 9>& kM = kTolvaToSrgbMatrix;

constexpr float kSrgbDecodeKnee = 0.04045f;

// v is in [0, 1]. The SSE conversion rounds to nearest, ties to even, like
// the vector forms, without a library call.
template <typename Sample>
Sample scaledSample(float v, float scale) {
    return static_cast<Sample>(_mm_cvtss_si32(_mm_set_ss(v * scale)));
}

// The loops below take the powers once and keep these inlined, not a call
// through the library's symbol table per sample. White stays exactly white:
// the polynomials are only within rounding of 1 there.
inline float decodeOnPowers(const SrgbPowers& s, float x) {
    x = clampUnit(x);
    if (!(x > kSrgbDecodeKnee)) return x * (1.0f / 12.92f);
    if (x == 1.0f) return 1.0f;
    return std::min(s.decode.at(std::fmaf(x, 1.0f / 1.055f, 0.055f / 1.055f)), 1.0f);
}

inline float encodeOnPowers(const SrgbPowers& s, float y) {
    y = clampUnit(y);
    if (!(y > kSrgbEncodeKnee)) return kSrgbEncodeSlope * y;
    if (y == 1.0f) return 1.0f;
    const float p = s.encode.at(y);
    return std::min(std::fmaf(0.055f, p - 1.0f, p), 1.0f);
}

// Row c of the matrix m (rows first) times (r, g, b), fused as the vector
// forms fuse it.
inline float matrixRow(const float* m, float r, float g, float b) {
    return std::fmaf(m[0], r, std::fmaf(m[1], g, m[2] * b));
}

inline PixelRGB<float> pixelOnPowers(const SrgbPowers& s, PixelRGB<float> in, const std::array<float, 9>& m = kM) {
    const float r = decodeOnPowers(s, in.r), g = decodeOnPowers(s, in.g), b = decodeOnPowers(s, in.b);
    return {encodeOnPowers(s, matrixRow(&m[0], r, g, b)), encodeOnPowers(s, matrixRow(&m[3], r, g, b)),
            encodeOnPowers(s, matrixRow(&m[6], r, g, b))};
}

// powers: the sRGB encoding's, when t.srgbEncode is set; null otherwise.
inline void decodedPixelOnTables(const MatrixShaperTables& t, const SrgbPowers* powers, const std::uint16_t* in,
                                 float* out) {
    const float r = t.decode[0][in[0]], g = t.decode[1][in[1]], b = t.decode[2][in[2]];
    const float* m = t.matrix;
    for (int c = 0; c < 3; ++c) {
        const float y = matrixRow(m + 3 * c, r, g, b);
        out[c] = powers ? encodeOnPowers(*powers, y) : t.encode[c]->at(std::sqrt(clampUnit(y)));
    }
}

template <typename Sample>
void toIntegerSamples(const PixelRGB<float>* in, PixelRGB<Sample>* out, std::size_t n, float scale) {
    const SrgbPowers& s = srgbPowers();
    for (std::size_t i = 0; i < n; ++i) {
        const PixelRGB<float> p = pixelOnPowers(s, in[i]);
        out[i] = {scaledSample<Sample>(p.r, scale), scaledSample<Sample>(p.g, scale), scaledSample<Sample>(p.b, scale)};
    }
}

}  // namespace

FixedPower::FixedPower(double p) {
    // Chebyshev interpolation of m^p = ((t + 3) / 2)^p on t in [-1, 1], then
    // the series turned into plain powers of t for Horner's rule.
    constexpr int n = kDegree + 1;
    constexpr double kPi = 3.14159265358979323846;
    double series[n];
    for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
            const double node = std::cos(kPi * (k + 0.5) / n);
            sum += std::pow((node + 3.0) / 2.0, p) * std::cos(kPi * j * (k + 0.5) / n);
        }
        series[j] = (j == 0 ? 1.0 : 2.0) * sum / n;
    }
    // chebyshev[j][i]: the coefficient of t^i in T_j(t).
    double chebyshev[n][n] = {};
    chebyshev[0][0] = 1.0;
    chebyshev[1][1] = 1.0;
    for (int j = 2; j < n; ++j)
        for (int i = 0; i < n; ++i)
            chebyshev[j][i] = (i > 0 ? 2.0 * chebyshev[j - 1][i - 1] : 0.0) - chebyshev[j - 2][i];
    for (int i = 0; i < n; ++i) {
        double c = 0.0;
        for (int j = 0; j < n; ++j) c += series[j] * chebyshev[j][i];
        coefficients[i] = static_cast<float>(c);
    }
    for (int k = 0; k < 16; ++k) octaves[k] = static_cast<float>(std::pow(2.0, (k + kLowestOctave) * p));
}

const SrgbPowers& srgbPowers() {
    static const SrgbPowers powers;
    return powers;
}

float decodeSrgbPower(float x) { return decodeOnPowers(srgbPowers(), x); }

float encodeSrgbPower(float y) { return encodeOnPowers(srgbPowers(), y); }

PixelRGB<float> tolvaRgbToSrgbPowerPixel(PixelRGB<float> in) { return pixelOnPowers(srgbPowers(), in); }

PixelRGB<float> srgbToTolvaRgbPowerPixel(PixelRGB<float> in) {
    return pixelOnPowers(srgbPowers(), in, kSrgbToTolvaMatrix);
}

void decodedPixelToFloat(const MatrixShaperTables& t, const std::uint16_t* in, float* out) {
    decodedPixelOnTables(t, t.srgbEncode ? &srgbPowers() : nullptr, in, out);
}

namespace kernels {

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}

void tolvaToSrgbPortable(const PixelRGB<float>* in, PixelRGB<float>* out, std::size_t n) {
    const SrgbPowers& s = srgbPowers();
    for (std::size_t i = 0; i < n; ++i) out[i] = pixelOnPowers(s, in[i]);
}

void srgbToTolvaPortable(const PixelRGB<float>* in, PixelRGB<float>* out, std::size_t n) {
    const SrgbPowers& s = srgbPowers();
    for (std::size_t i = 0; i < n; ++i) out[i] = pixelOnPowers(s, in[i], kSrgbToTolvaMatrix);
}

void tolvaToSrgbPortable(const PixelRGB<float>* in, PixelRGB<unsigned char>* out, std::size_t n) {
    toIntegerSamples(in, out, n, 255.0f);
}

void tolvaToSrgbPortable(const PixelRGB<float>* in, PixelRGB<unsigned short>* out, std::size_t n) {
    toIntegerSamples(in, out, n, 65535.0f);
}

void decodedToFloatPortable(const MatrixShaperTables& t, const std::uint16_t* in, float* out, std::size_t n) {
    const SrgbPowers* powers = t.srgbEncode ? &srgbPowers() : nullptr;
    for (std::size_t i = 0; i < n; ++i) decodedPixelOnTables(t, powers, in + 3 * i, out + 3 * i);
}

}  // namespace kernels
}  // namespace vusk
