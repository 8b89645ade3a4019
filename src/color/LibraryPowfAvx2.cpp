// The algorithm and its tables are those of Arm's optimized-routines powf,
// which the GNU C library carries; their notice:
//
//   Copyright (c) 2017-2018, Arm Limited.
//   SPDX-License-Identifier: MIT
//
//   Permission is hereby granted, free of charge, to any person obtaining a
//   copy of this software and associated documentation files (the
//   "Software"), to deal in the Software without restriction, including
//   without limitation the rights to use, copy, modify, merge, publish,
//   distribute, sublicense, and/or sell copies of the Software, and to permit
//   persons to whom the Software is furnished to do so, subject to the
//   following conditions: The above copyright notice and this permission
//   notice shall be included in all copies or substantial portions of the
//   Software. THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND,
//   EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF
//   MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN
//   NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM,
//   DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR
//   OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE
//   USE OR OTHER DEALINGS IN THE SOFTWARE.

#include "color/LibraryPowfAvx2.h"

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "color/TransferKernels.h"

namespace vusk::avx2 {

namespace {

// The library's tables, bit for bit: 1/c and log2(c) of the 16 subintervals
// of the reduced base, and 2^(i/32) as doubles less their exponent's share.
constexpr std::uint64_t kInvC[16] = {0x3ff661ec79f8f3be, 0x3ff571ed4aaf883d, 0x3ff49539f0f010b0, 0x3ff3c995b0b80385,
                                     0x3ff30d190c8864a5, 0x3ff25e227b0b8ea0, 0x3ff1bb4a4a1a343f, 0x3ff12358f08ae5ba,
                                     0x3ff0953f419900a7, 0x3ff0000000000000, 0x3fee608cfd9a47ac, 0x3feca4b31f026aa0,
                                     0x3feb2036576afce6, 0x3fe9c2d163a1aa2d, 0x3fe886e6037841ed, 0x3fe767dcf5534862};
constexpr std::uint64_t kLogC[16] = {0xbfdefec65b963019, 0xbfdb0b6832d4fca4, 0xbfd7418b0a1fb77b, 0xbfd39de91a6dcf7b,
                                     0xbfd01d9bf3f2b631, 0xbfc97c1d1b3b7af0, 0xbfc2f9e393af3c9f, 0xbfb960cbbf788d5c,
                                     0xbfaa6f9db6475fce, 0x0000000000000000, 0x3fb338ca9f24f53d, 0x3fc476a9543891ba,
                                     0x3fce840b4ac4e4d2, 0x3fd40645f0c6651c, 0x3fd88e9c2c1b9ff8, 0x3fdce0a44eb17bcc};
constexpr std::uint64_t kLogPoly[5] = {0x3fd27616c9496e0b, 0xbfd71969a075c67a, 0x3fdec70a6ca7badd, 0xbfe7154748bef6c8,
                                       0x3ff71547652ab82b};
constexpr std::uint64_t kExp2[32] = {0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
                                     0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
                                     0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
                                     0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
                                     0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
                                     0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
                                     0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
                                     0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540};
constexpr std::uint64_t kExp2Shift = 0x42e8000000000000;  // 1.5 * 2^52 / 32
constexpr std::uint64_t kExp2Poly[3] = {0x3fac6af84b912394, 0x3fcebfce50fac4f3, 0x3fe62e42ff0c52d6};

#define VUSK_AVX2_FMA __attribute__((target("avx2,fma")))

VUSK_AVX2_FMA inline __m256d bits4(std::uint64_t v) {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(v)));
}

// Four lanes of the fast road; a lane whose exp2 argument leaves it sets its
// bit in the returned mask (bit i for lane i).
VUSK_AVX2_FMA inline __m128 pow4(__m128i ix, __m128 y, int* slow) {
    const __m128i tmp = _mm_sub_epi32(ix, _mm_set1_epi32(0x3f330000));
    const __m128i i = _mm_and_si128(_mm_srli_epi32(tmp, 19), _mm_set1_epi32(15));
    const __m128i top = _mm_and_si128(tmp, _mm_set1_epi32(static_cast<int>(0xff800000u)));
    const __m128 iz = _mm_castsi128_ps(_mm_sub_epi32(ix, top));
    const __m256d k = _mm256_cvtepi32_pd(_mm_srai_epi32(top, 23));
    const __m256d z = _mm256_cvtps_pd(iz);
    // The masked gathers, with every lane set: the plain ones leave their
    // source unset, which the compiler warns of.
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d invc =
        _mm256_mask_i32gather_pd(_mm256_setzero_pd(), reinterpret_cast<const double*>(kInvC), i, all, 8);
    const __m256d logc =
        _mm256_mask_i32gather_pd(_mm256_setzero_pd(), reinterpret_cast<const double*>(kLogC), i, all, 8);
    const __m256d r = _mm256_fmadd_pd(z, invc, _mm256_set1_pd(-1.0));
    const __m256d y0 = _mm256_add_pd(k, logc);
    const __m256d ya = _mm256_fmadd_pd(r, bits4(kLogPoly[0]), bits4(kLogPoly[1]));
    const __m256d p = _mm256_fmadd_pd(r, bits4(kLogPoly[2]), bits4(kLogPoly[3]));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d q = _mm256_fmadd_pd(r, bits4(kLogPoly[4]), y0);
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    q = _mm256_fmadd_pd(r2, p, q);
    const __m256d logx = _mm256_fmadd_pd(ya, r4, q);
    const __m256d ylogx = _mm256_mul_pd(_mm256_cvtps_pd(y), logx);

    // |y log2 x| from about 126 on: the library's overflow and underflow road.
    const __m256i high =
        _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(ylogx), 47), _mm256_set1_epi64x(0xffff));
    *slow = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(high, _mm256_set1_epi64x(0x80be))));

    const __m256d shift = bits4(kExp2Shift);
    __m256d kd = _mm256_add_pd(ylogx, shift);
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, shift);
    const __m256d rr = _mm256_sub_pd(ylogx, kd);
    const __m256i index = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
    const __m256i t =
        _mm256_add_epi64(_mm256_mask_i64gather_epi64(_mm256_setzero_si256(), reinterpret_cast<const long long*>(kExp2),
                                                     index, _mm256_set1_epi64x(-1), 8),
                         _mm256_slli_epi64(ki, 47));
    const __m256d s = _mm256_castsi256_pd(t);
    const __m256d zz = _mm256_fmadd_pd(rr, bits4(kExp2Poly[0]), bits4(kExp2Poly[1]));
    const __m256d rr2 = _mm256_mul_pd(rr, rr);
    __m256d v = _mm256_fmadd_pd(rr, bits4(kExp2Poly[2]), _mm256_set1_pd(1.0));
    v = _mm256_fmadd_pd(zz, rr2, v);
    v = _mm256_mul_pd(v, s);
    return _mm256_cvtpd_ps(v);
}

VUSK_AVX2_FMA void pow8(const float* x, const float* y, int wanted, float* out) {
    const __m256i ix = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    const __m256 yv = _mm256_loadu_ps(y);
    const __m256i ay = _mm256_and_si256(_mm256_castps_si256(yv), _mm256_set1_epi32(0x7fffffff));
    // The fast road: a positive normal finite base, a nonzero finite exponent.
    const __m256i baseOk = _mm256_and_si256(_mm256_cmpgt_epi32(ix, _mm256_set1_epi32(0x007fffff)),
                                            _mm256_cmpgt_epi32(_mm256_set1_epi32(0x7f800000), ix));
    const __m256i exponentOk = _mm256_and_si256(_mm256_cmpgt_epi32(ay, _mm256_setzero_si256()),
                                                _mm256_cmpgt_epi32(_mm256_set1_epi32(0x7f800000), ay));
    const int fast = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(baseOk, exponentOk)));
    int slowLow = 0, slowHigh = 0;
    const __m128 low = pow4(_mm256_castsi256_si128(ix), _mm256_castps256_ps128(yv), &slowLow);
    const __m128 high = pow4(_mm256_extracti128_si256(ix, 1), _mm256_extractf128_ps(yv, 1), &slowHigh);
    _mm256_storeu_ps(out, _mm256_set_m128(high, low));
    const int library = ~fast | slowLow | (slowHigh << 4);
    for (int i = 0; i < 8; ++i) {
        if ((wanted >> i & 1) == 0)
            out[i] = 0.0f;
        else if ((library >> i & 1) != 0)
            out[i] = powf(x[i], y[i]);
    }
}

bool lanesMatchLibrary() {
    // Bases over the whole float range, then more densely over [1/8, 2],
    // where lifts and gammas live, with exponents of both signs, small and
    // large; then the lift's own exponents. A few milliseconds, once.
    const float exponents[] = {-0.65f, -0.3f, -1e-3f, 1e-6f, 0.4166667f, 0.5f, 1.0f, 2.4f, -7.5f, 33.0f, -140.0f};
    alignas(32) float x[8], y[8], lanes[8];
    int filled = 0;
    const auto check = [&]() {
        pow8(x, y, 0xff, lanes);
        for (int i = 0; i < filled; ++i)
            if (std::bit_cast<std::uint32_t>(lanes[i]) != std::bit_cast<std::uint32_t>(powf(x[i], y[i]))) return false;
        filled = 0;
        return true;
    };
    const auto add = [&](std::uint32_t base, float exponent) {
        x[filled] = std::bit_cast<float>(base);
        y[filled] = exponent;
        return ++filled < 8 || check();
    };
    for (const float e : exponents) {
        for (std::uint32_t b = 1; b < 0x7f800000u; b += 400009u)
            if (!add(b, e)) return false;
        for (std::uint32_t b = 0x3e000000u; b <= 0x40000000u; b += 9973u)
            if (!add(b, e)) return false;
    }
    // The lift's own exponents: a base m to the -0.65 gamma (1 - m).
    for (std::uint32_t b = 0x38000000u; b <= 0x3fa00000u; b += 3313u) {
        const float m = std::bit_cast<float>(b);
        if (!add(b, 0.35f * m + 0.65f - 1.0f)) return false;
    }
    return filled == 0 || check();
}

}  // namespace

bool libraryPowfLanesMatch() {
    static const bool match = kernels::hasAvx2() && lanesMatchLibrary();
    return match;
}

void libraryPowf8(const float* x, const float* y, int wanted, float* out) { pow8(x, y, wanted, out); }

}  // namespace vusk::avx2
