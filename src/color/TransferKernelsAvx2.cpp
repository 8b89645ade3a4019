// The AVX2 forms of the transfer kernels: eight pixels at a time, the table
// reads as gathers or per-lane reads. Only these functions are built for AVX2 (per-function
// target attributes, no inline library code), so the rest of the library
// stays runnable on any x86-64; hasAvx2() decides at run time. Each fused
// multiply-add here is an fmaf in the portable forms, in the same order, so
// that a remainder of fewer than eight pixels gives the lanes' bits.
#include <immintrin.h>

#include <cstring>

#include "color/ColorMatrices.h"
#include "color/PixelLanesAvx2.h"
#include "color/PairGatherAvx2.h"
#include "color/TransferKernels.h"

#define VUSK_AVX2 __attribute__((target("avx2,fma")))

namespace vusk::kernels {

namespace {

using avx2::clampUnit8;
using avx2::deinterleave;
using avx2::Rgb8;
using avx2::storeInterleaved;

VUSK_AVX2 inline __m256 readTable(const UniformTable& table, __m256 x) {
    const __m256 t = _mm256_mul_ps(x, _mm256_set1_ps(static_cast<float>(UniformTable::kIntervals)));
    const __m256i i = _mm256_cvttps_epi32(t);
    const __m256 f = _mm256_sub_ps(t, _mm256_cvtepi32_ps(i));
    const avx2::EntryStep e = avx2::loadPairs(table.pairs, i);
    return _mm256_fmadd_ps(f, e.step, e.entry);
}

VUSK_AVX2 inline __m256 matrixRow(const float* m, const Rgb8& v) {
    return _mm256_fmadd_ps(_mm256_set1_ps(m[0]), v.r,
                           _mm256_fmadd_ps(_mm256_set1_ps(m[1]), v.g, _mm256_mul_ps(_mm256_set1_ps(m[2]), v.b)));
}

// FixedPower::at on eight lanes: no table reads, which cost far more here
// than the polynomial's multiply-adds.
VUSK_AVX2 inline __m256 power8(const FixedPower& f, __m256 x) {
    const __m256i bits = _mm256_castps_si256(x);
    const __m256i biased =
        _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127 + FixedPower::kLowestOctave));
    const __m256i octave = _mm256_min_epi32(_mm256_max_epi32(biased, _mm256_setzero_si256()), _mm256_set1_epi32(15));
    const __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x7fffff)), _mm256_set1_epi32(0x3f800000)));
    const __m256 t = _mm256_fmsub_ps(m, _mm256_set1_ps(2.0f), _mm256_set1_ps(3.0f));
    __m256 p = _mm256_set1_ps(f.coefficients[FixedPower::kDegree]);
    for (int i = FixedPower::kDegree - 1; i >= 0; --i) p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(f.coefficients[i]));
    // Octaves 0-7 from the first register, 8-15 from the second, by bit 3.
    const __m256 low = _mm256_permutevar8x32_ps(_mm256_load_ps(f.octaves), octave);
    const __m256 high = _mm256_permutevar8x32_ps(_mm256_load_ps(f.octaves + 8), octave);
    const __m256 scale = _mm256_blendv_ps(low, high, _mm256_castsi256_ps(_mm256_slli_epi32(octave, 28)));
    return _mm256_mul_ps(p, scale);
}

// decodeSrgbPower and encodeSrgbPower on eight lanes, white exact as there.
VUSK_AVX2 inline __m256 decodeSrgbPower8(const SrgbPowers& s, __m256 x) {
    x = clampUnit8(x);
    const __m256 base = _mm256_fmadd_ps(x, _mm256_set1_ps(1.0f / 1.055f), _mm256_set1_ps(0.055f / 1.055f));
    const __m256 p = _mm256_min_ps(power8(s.decode, base), _mm256_set1_ps(1.0f));
    const __m256 foot = _mm256_mul_ps(x, _mm256_set1_ps(1.0f / 12.92f));
    const __m256 curve = _mm256_blendv_ps(foot, p, _mm256_cmp_ps(x, _mm256_set1_ps(0.04045f), _CMP_GT_OQ));
    return _mm256_blendv_ps(curve, _mm256_set1_ps(1.0f), _mm256_cmp_ps(x, _mm256_set1_ps(1.0f), _CMP_EQ_OQ));
}

VUSK_AVX2 inline __m256 encodeSrgbPower8(const SrgbPowers& s, __m256 y) {
    y = clampUnit8(y);
    const __m256 p = power8(s.encode, y);
    const __m256 v = _mm256_min_ps(_mm256_fmadd_ps(_mm256_set1_ps(0.055f), _mm256_sub_ps(p, _mm256_set1_ps(1.0f)), p),
                                   _mm256_set1_ps(1.0f));
    const __m256 foot = _mm256_mul_ps(y, _mm256_set1_ps(kSrgbEncodeSlope));
    const __m256 curve = _mm256_blendv_ps(foot, v, _mm256_cmp_ps(y, _mm256_set1_ps(kSrgbEncodeKnee), _CMP_GT_OQ));
    return _mm256_blendv_ps(curve, _mm256_set1_ps(1.0f), _mm256_cmp_ps(y, _mm256_set1_ps(1.0f), _CMP_EQ_OQ));
}

// Decode, the matrix m (rows first), encode: between the two spaces that
// share the sRGB curve.
VUSK_AVX2 inline Rgb8 throughLinear8(const SrgbPowers& s, const float* in, const float* m) {
    const Rgb8 v = deinterleave(_mm256_loadu_ps(in), _mm256_loadu_ps(in + 8), _mm256_loadu_ps(in + 16));
    const Rgb8 lin = {decodeSrgbPower8(s, v.r), decodeSrgbPower8(s, v.g), decodeSrgbPower8(s, v.b)};
    return {encodeSrgbPower8(s, matrixRow(m, lin)), encodeSrgbPower8(s, matrixRow(m + 3, lin)),
            encodeSrgbPower8(s, matrixRow(m + 6, lin))};
}

VUSK_AVX2 inline Rgb8 tolvaToSrgb8(const SrgbPowers& s, const float* in) {
    return throughLinear8(s, in, kTolvaToSrgbMatrix.data());
}

// Eight 16-bit samples as 32-bit lanes, kept in float registers only to be
// shuffled like pixels.
VUSK_AVX2 inline __m256 widenSamples(const std::uint16_t* p) {
    return _mm256_castsi256_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// Rounded to nearest, ties to even (the default rounding mode).
VUSK_AVX2 inline __m256i scaled(__m256 v, float scale) {
    return _mm256_cvtps_epi32(_mm256_mul_ps(v, _mm256_set1_ps(scale)));
}

}  // namespace

VUSK_AVX2 void tolvaToSrgbAvx2(const PixelRGB<float>* in, PixelRGB<float>* out, std::size_t n) {
    const SrgbPowers& t = srgbPowers();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) storeInterleaved(tolvaToSrgb8(t, &in[i].r), &out[i].r);
    for (; i < n; ++i) out[i] = tolvaRgbToSrgbPowerPixel(in[i]);
}

VUSK_AVX2 void srgbToTolvaAvx2(const PixelRGB<float>* in, PixelRGB<float>* out, std::size_t n) {
    const SrgbPowers& t = srgbPowers();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) storeInterleaved(throughLinear8(t, &in[i].r, kSrgbToTolvaMatrix.data()), &out[i].r);
    for (; i < n; ++i) out[i] = srgbToTolvaRgbPowerPixel(in[i]);
}

VUSK_AVX2 void tolvaToSrgbAvx2(const PixelRGB<float>* in, PixelRGB<unsigned char>* out, std::size_t n) {
    const SrgbPowers& t = srgbPowers();
    // Per 128-bit half: r0..r3 g0..g3 b0..b3 b0..b3 as bytes, picked into r g b order.
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,  //
                                           0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const Rgb8 v = tolvaToSrgb8(t, &in[i].r);
        const __m256i b = scaled(v.b, 255.0f);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(scaled(v.r, 255.0f), scaled(v.g, 255.0f)),
                                                  _mm256_packus_epi32(b, b));
        alignas(32) unsigned char packed[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(packed), _mm256_shuffle_epi8(bytes, order));
        unsigned char* dst = &out[i].r;
        std::memcpy(dst, packed, 12);
        std::memcpy(dst + 12, packed + 16, 12);
    }
    if (i < n) tolvaToSrgbPortable(in + i, out + i, n - i);
}

VUSK_AVX2 void tolvaToSrgbAvx2(const PixelRGB<float>* in, PixelRGB<unsigned short>* out, std::size_t n) {
    const SrgbPowers& t = srgbPowers();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const Rgb8 v = tolvaToSrgb8(t, &in[i].r);
        alignas(32) std::int32_t r[8], g[8], b[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(r), scaled(v.r, 65535.0f));
        _mm256_store_si256(reinterpret_cast<__m256i*>(g), scaled(v.g, 65535.0f));
        _mm256_store_si256(reinterpret_cast<__m256i*>(b), scaled(v.b, 65535.0f));
        for (int k = 0; k < 8; ++k)
            out[i + k] = {static_cast<unsigned short>(r[k]), static_cast<unsigned short>(g[k]),
                          static_cast<unsigned short>(b[k])};
    }
    if (i < n) tolvaToSrgbPortable(in + i, out + i, n - i);
}

namespace {

// The samples of eight pixels through each channel's decoding table.
VUSK_AVX2 inline Rgb8 decodedLinear8(const MatrixShaperTables& t, const std::uint16_t* s) {
    // 24 samples widened to 32-bit lanes, then split by channel like floats.
    const Rgb8 idx = deinterleave(widenSamples(s), widenSamples(s + 8), widenSamples(s + 16));
    return {_mm256_i32gather_ps(t.decode[0], _mm256_castps_si256(idx.r), 4),
            _mm256_i32gather_ps(t.decode[1], _mm256_castps_si256(idx.g), 4),
            _mm256_i32gather_ps(t.decode[2], _mm256_castps_si256(idx.b), 4)};
}

}  // namespace

VUSK_AVX2 void decodedToFloatAvx2(const MatrixShaperTables& t, const std::uint16_t* in, float* out, std::size_t n) {
    std::size_t i = 0;
    const float* m = t.matrix;
    if (t.srgbEncode) {
        const SrgbPowers& s = srgbPowers();
        for (; i + 8 <= n; i += 8) {
            const Rgb8 lin = decodedLinear8(t, in + 3 * i);
            storeInterleaved({encodeSrgbPower8(s, matrixRow(m, lin)), encodeSrgbPower8(s, matrixRow(m + 3, lin)),
                              encodeSrgbPower8(s, matrixRow(m + 6, lin))},
                             out + 3 * i);
        }
    } else {
        for (; i + 8 <= n; i += 8) {
            const Rgb8 lin = decodedLinear8(t, in + 3 * i);
            storeInterleaved({readTable(*t.encode[0], _mm256_sqrt_ps(clampUnit8(matrixRow(m, lin)))),
                              readTable(*t.encode[1], _mm256_sqrt_ps(clampUnit8(matrixRow(m + 3, lin)))),
                              readTable(*t.encode[2], _mm256_sqrt_ps(clampUnit8(matrixRow(m + 6, lin))))},
                             out + 3 * i);
        }
    }
    if (i < n) decodedToFloatPortable(t, in + 3 * i, out + 3 * i, n - i);
}

}  // namespace vusk::kernels
