#include "color/TransferKernels.h"

#include <cmath>

#include "color/ColorMatrices.h"

namespace vusk {

namespace {

template <typename F>
void fillTable(UniformTable& table, F curve) {
    for (int k = 0; k <= UniformTable::kIntervals; ++k)
        table.values[k] = static_cast<float>(curve(static_cast<double>(k) / UniformTable::kIntervals));
    table.values[UniformTable::kIntervals + 1] = table.values[UniformTable::kIntervals];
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

template <typename Sample>
Sample scaledSample(float v, float scale) {
    // v is in [0, 1]: nearbyint rounds ties to even like the vector forms.
    return static_cast<Sample>(std::nearbyint(v * scale));
}

}  // namespace

const SrgbDirectTables& srgbDirectTables() {
    static const SrgbDirectTables tables = makeSrgbDirectTables();
    return tables;
}

float decodeSrgbTable(float x) { return srgbDirectTables().decode.at(clampUnit(x)); }

float encodeSrgbTable(float y) {
    y = clampUnit(y);
    if (!(y > kSrgbEncodeKnee)) return kSrgbEncodeSlope * y;
    return srgbDirectTables().encodePower.at(std::sqrt(y));
}

PixelRGB<float> tolvaRgbToSrgbTablePixel(PixelRGB<float> in) {
    const UniformTable& decode = srgbDirectTables().decode;
    const float r = decode.at(clampUnit(in.r));
    const float g = decode.at(clampUnit(in.g));
    const float b = decode.at(clampUnit(in.b));
    // Interpolating between samples of at most 1 stays at most 1: no clamp after encoding.
    return {encodeSrgbTable(kM[0] * r + kM[1] * g + kM[2] * b), encodeSrgbTable(kM[3] * r + kM[4] * g + kM[5] * b),
            encodeSrgbTable(kM[6] * r + kM[7] * g + kM[8] * b)};
}

void decodedPixelToFloat(const MatrixShaperTables& t, const std::uint16_t* in, float* out) {
    const float r = t.decode[0][in[0]], g = t.decode[1][in[1]], b = t.decode[2][in[2]];
    const float* m = t.matrix;
    for (int c = 0; c < 3; ++c)
        out[c] = t.encode[c]->at(std::sqrt(clampUnit(m[3 * c] * r + m[3 * c + 1] * g + m[3 * c + 2] * b)));
}

namespace kernels {

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}

void tolvaToSrgbPortable(const PixelRGB<float>* in, PixelRGB<float>* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = tolvaRgbToSrgbTablePixel(in[i]);
}

void tolvaToSrgbPortable(const PixelRGB<float>* in, PixelRGB<unsigned char>* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const PixelRGB<float> p = tolvaRgbToSrgbTablePixel(in[i]);
        out[i] = {scaledSample<unsigned char>(p.r, 255.0f), scaledSample<unsigned char>(p.g, 255.0f),
                  scaledSample<unsigned char>(p.b, 255.0f)};
    }
}

void tolvaToSrgbPortable(const PixelRGB<float>* in, PixelRGB<unsigned short>* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const PixelRGB<float> p = tolvaRgbToSrgbTablePixel(in[i]);
        out[i] = {scaledSample<unsigned short>(p.r, 65535.0f), scaledSample<unsigned short>(p.g, 65535.0f),
                  scaledSample<unsigned short>(p.b, 65535.0f)};
    }
}

void decodedToFloatPortable(const MatrixShaperTables& t, const std::uint16_t* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) decodedPixelToFloat(t, in + 3 * i, out + 3 * i);
}

}  // namespace kernels
}  // namespace vusk
