// Four-wide single-precision ln, exp and pow for pixel loops, with the Cephes
// polynomial approximations (a few units in the last place of a float). Plain
// SSE2, which every x86-64 processor has.
#pragma once

#include <emmintrin.h>

namespace vusk::simd {

inline __m128 set1(float v) { return _mm_set1_ps(v); }

// ln(x) for x > 0; lanes with x <= 0 give an unspecified value.
inline __m128 log4(__m128 x) {
    const __m128 one = set1(1.0f);
    x = _mm_max_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x00800000)));  // smallest normal
    __m128i exponent = _mm_srli_epi32(_mm_castps_si128(x), 23);
    // Mantissa in [0.5, 1).
    x = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(~0x7f800000)));
    x = _mm_or_ps(x, set1(0.5f));
    exponent = _mm_sub_epi32(exponent, _mm_set1_epi32(0x7f));
    __m128 e = _mm_add_ps(_mm_cvtepi32_ps(exponent), one);

    // Keep the mantissa in [sqrt(1/2), sqrt(2)) so the polynomial stays accurate.
    const __m128 below = _mm_cmplt_ps(x, set1(0.707106781186547524f));
    const __m128 tmp = _mm_and_ps(x, below);
    x = _mm_sub_ps(x, one);
    e = _mm_sub_ps(e, _mm_and_ps(one, below));
    x = _mm_add_ps(x, tmp);

    const __m128 z = _mm_mul_ps(x, x);
    __m128 y = set1(7.0376836292e-2f);
    y = _mm_add_ps(_mm_mul_ps(y, x), set1(-1.1514610310e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), set1(1.1676998740e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), set1(-1.2420140846e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), set1(1.4249322787e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), set1(-1.6668057665e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), set1(2.0000714765e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), set1(-2.4999993993e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), set1(3.3333331174e-1f));
    y = _mm_mul_ps(_mm_mul_ps(y, x), z);
    y = _mm_add_ps(y, _mm_mul_ps(e, set1(-2.12194440e-4f)));
    y = _mm_sub_ps(y, _mm_mul_ps(z, set1(0.5f)));
    x = _mm_add_ps(x, y);
    return _mm_add_ps(x, _mm_mul_ps(e, set1(0.693359375f)));
}

// e^x with the argument clamped to +-88.37626 (the float range).
inline __m128 exp4(__m128 x) {
    const __m128 one = set1(1.0f);
    x = _mm_min_ps(x, set1(88.3762626647949f));
    x = _mm_max_ps(x, set1(-88.3762626647949f));

    // x = n ln2 + r with n = round(x / ln2).
    __m128 fx = _mm_add_ps(_mm_mul_ps(x, set1(1.44269504088896341f)), set1(0.5f));
    __m128 n = _mm_cvtepi32_ps(_mm_cvttps_epi32(fx));
    n = _mm_sub_ps(n, _mm_and_ps(_mm_cmpgt_ps(n, fx), one));  // truncation -> floor
    x = _mm_sub_ps(x, _mm_mul_ps(n, set1(0.693359375f)));
    x = _mm_sub_ps(x, _mm_mul_ps(n, set1(-2.12194440e-4f)));

    const __m128 z = _mm_mul_ps(x, x);
    __m128 y = set1(1.9875691500e-4f);
    y = _mm_add_ps(_mm_mul_ps(y, x), set1(1.3981999507e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, x), set1(8.3334519073e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, x), set1(4.1665795894e-2f));
    y = _mm_add_ps(_mm_mul_ps(y, x), set1(1.6666665459e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), set1(5.0000001201e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, z), _mm_add_ps(x, one));

    const __m128i pow2n = _mm_slli_epi32(_mm_add_epi32(_mm_cvttps_epi32(n), _mm_set1_epi32(0x7f)), 23);
    return _mm_mul_ps(y, _mm_castsi128_ps(pow2n));
}

// x^p for x > 0.
inline __m128 pow4(__m128 x, float p) { return exp4(_mm_mul_ps(log4(x), set1(p))); }

// Clamps to [0, 1]; NaN becomes 0, like clampUnit.
inline __m128 clampUnit4(__m128 x) { return _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), set1(1.0f)); }

// mask ? a : b
inline __m128 select4(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

}  // namespace vusk::simd
