// Eight pixels a register: moving interleaved RGB floats in and out of one
// register per channel, and the hue conversions of ColorConversions.h and
// filters/GuidedTone.h on eight lanes. Only for code built with an AVX2
// target attribute and chosen at run time (kernels::hasAvx2()).
//
// The conversions are those formulas lane by lane, operation for operation:
// each lane's result is the scalar one to the bit. Their target leaves out
// FMA, so the compiler cannot fuse a product into a sum and round once where
// the scalar code rounds twice.
#pragma once

#include <immintrin.h>

#define VUSK_AVX2_EXACT __attribute__((target("avx2")))

namespace vusk::avx2 {

struct Rgb8 {
    __m256 r, g, b;
};

VUSK_AVX2_EXACT inline __m256 clampUnit8(__m256 x) {
    // max(NaN, 0) is 0, as in clampUnit.
    return _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// Eight interleaved three-sample pixels (as 32-bit lanes) into one register
// per channel. Each 128-bit half holds four pixels: A = r0 g0 b0 r1,
// B = g1 b1 r2 g2, C = b2 r3 g3 b3.
VUSK_AVX2_EXACT inline Rgb8 deinterleave(__m256 l0, __m256 l1, __m256 l2) {
    const __m256 a = _mm256_permute2f128_ps(l0, l1, 0x30);
    const __m256 b = _mm256_permute2f128_ps(l0, l2, 0x21);
    const __m256 c = _mm256_permute2f128_ps(l1, l2, 0x30);
    const __m256 rg = _mm256_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));  // r2 g2 r3 g3
    const __m256 gb = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));  // g0 b0 g1 b1
    return {_mm256_shuffle_ps(a, rg, _MM_SHUFFLE(2, 0, 3, 0)), _mm256_shuffle_ps(gb, rg, _MM_SHUFFLE(3, 1, 2, 0)),
            _mm256_shuffle_ps(gb, c, _MM_SHUFFLE(3, 0, 3, 1))};
}

VUSK_AVX2_EXACT inline Rgb8 loadPixels8(const float* in) {
    return deinterleave(_mm256_loadu_ps(in), _mm256_loadu_ps(in + 8), _mm256_loadu_ps(in + 16));
}

VUSK_AVX2_EXACT inline void storeInterleaved(const Rgb8& v, float* out) {
    const __m256 rg = _mm256_shuffle_ps(v.r, v.g, _MM_SHUFFLE(2, 0, 2, 0));  // r0 r2 g0 g2
    const __m256 gb = _mm256_shuffle_ps(v.g, v.b, _MM_SHUFFLE(3, 1, 3, 1));  // g1 g3 b1 b3
    const __m256 br = _mm256_shuffle_ps(v.b, v.r, _MM_SHUFFLE(3, 1, 2, 0));  // b0 b2 r1 r3
    const __m256 a = _mm256_shuffle_ps(rg, br, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 b = _mm256_shuffle_ps(gb, rg, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256 c = _mm256_shuffle_ps(br, gb, _MM_SHUFFLE(3, 1, 3, 1));
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(a, b, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(c, a, 0x30));
    _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(b, c, 0x31));
}

// Lanes of yes where mask is set, of no elsewhere.
VUSK_AVX2_EXACT inline __m256 select8(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }

VUSK_AVX2_EXACT inline __m256 lt8(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
VUSK_AVX2_EXACT inline __m256 gt8(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
VUSK_AVX2_EXACT inline __m256 eq8(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
VUSK_AVX2_EXACT inline __m256 neq8(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
VUSK_AVX2_EXACT inline __m256 set8(float v) { return _mm256_set1_ps(v); }
// Lanes where the integer lanes of i equal k.
VUSK_AVX2_EXACT inline __m256 equalLanes8(__m256i i, int k) {
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(i, _mm256_set1_epi32(k)));
}

// (channel difference) / d of the hue sector whose channel holds the
// maximum mx, tested R, G, B with exact equality; atR and atG tell which.
VUSK_AVX2_EXACT inline __m256 sectorRatio8(__m256 r, __m256 g, __m256 b, __m256 mx, __m256 d, __m256* atR,
                                           __m256* atG) {
    *atR = eq8(mx, r);
    *atG = eq8(mx, g);
    const __m256 numerator =
        select8(*atR, _mm256_sub_ps(g, b), select8(*atG, _mm256_sub_ps(b, r), _mm256_sub_ps(r, g)));
    return _mm256_div_ps(numerator, d);
}

// rgbToHsl of ColorConversions.h; r, g and b are no NaN.
VUSK_AVX2_EXACT inline void rgbToHsl8(__m256* h, __m256* s, __m256* l, __m256 r, __m256 g, __m256 b) {
    const __m256 mx = _mm256_max_ps(_mm256_max_ps(r, g), b);
    const __m256 mn = _mm256_min_ps(_mm256_min_ps(r, g), b);
    const __m256 ll = _mm256_mul_ps(_mm256_add_ps(mx, mn), set8(0.5f));
    const __m256 d = _mm256_sub_ps(mx, mn);
    const __m256 coloured = gt8(d, _mm256_setzero_ps());
    __m256 atR, atG;
    const __m256 q = sectorRatio8(r, g, b, mx, d, &atR, &atG);
    const __m256 offset = select8(atR, set8(6.0f), select8(atG, set8(2.0f), set8(4.0f)));
    // The red sector adds its 6 only below 0 (g < b); the others always add.
    const __m256 adds = _mm256_or_ps(_mm256_andnot_ps(atR, _mm256_castsi256_ps(_mm256_set1_epi32(-1))), lt8(g, b));
    const __m256 hue = select8(adds, _mm256_add_ps(q, offset), q);
    const __m256 two = set8(2.0f);
    const __m256 divider =
        select8(gt8(ll, set8(0.5f)), _mm256_sub_ps(two, _mm256_mul_ps(two, ll)), _mm256_mul_ps(two, ll));
    *h = _mm256_and_ps(coloured, _mm256_mul_ps(set8(60.0f), hue));
    *s = _mm256_and_ps(coloured, _mm256_mul_ps(_mm256_div_ps(set8(1.0f), divider), d));
    *l = ll;
}

// hslToRgb of ColorConversions.h (its hue sectors); the hue is finite.
VUSK_AVX2_EXACT inline Rgb8 hslToRgb8(__m256 h, __m256 s, __m256 l) {
    const __m256 two = set8(2.0f), one = set8(1.0f);
    const __m256 c =
        _mm256_mul_ps(select8(gt8(l, set8(0.5f)), _mm256_sub_ps(two, _mm256_mul_ps(two, l)), _mm256_mul_ps(two, l)), s);
    const __m256 m = _mm256_sub_ps(l, _mm256_mul_ps(c, set8(0.5f)));
    const __m256 wrapped =
        _mm256_sub_ps(h, _mm256_mul_ps(set8(360.0f), _mm256_floor_ps(_mm256_div_ps(h, set8(360.0f)))));
    const __m256 k = _mm256_mul_ps(wrapped, set8(0.016666668f));
    const __m256 f = _mm256_sub_ps(k, _mm256_mul_ps(two, _mm256_floor_ps(_mm256_div_ps(k, two))));
    const __m256 x = _mm256_mul_ps(c, _mm256_sub_ps(one, _mm256_andnot_ps(set8(-0.0f), _mm256_sub_ps(f, one))));
    const __m256i sector = _mm256_cvttps_epi32(k);
    const __m256 s0 = equalLanes8(sector, 0), s1 = equalLanes8(sector, 1), s2 = equalLanes8(sector, 2);
    const __m256 s3 = equalLanes8(sector, 3), s4 = equalLanes8(sector, 4), s5 = equalLanes8(sector, 5);
    const __m256 cm = _mm256_add_ps(c, m), xm = _mm256_add_ps(x, m);
    const __m256 zero = _mm256_setzero_ps();
    // A sector outside 0 .. 5 (a hue rounded up to 360) gives black.
    Rgb8 o;
    o.r = select8(_mm256_or_ps(s0, s5), cm, select8(_mm256_or_ps(s1, s4), xm, select8(_mm256_or_ps(s2, s3), m, zero)));
    o.g = select8(_mm256_or_ps(s0, s3), xm, select8(_mm256_or_ps(s1, s2), cm, select8(_mm256_or_ps(s4, s5), m, zero)));
    o.b = select8(_mm256_or_ps(s0, s1), m, select8(_mm256_or_ps(s2, s5), xm, select8(_mm256_or_ps(s3, s4), cm, zero)));
    return o;
}

// rgbToHsvSectors of filters/GuidedTone.h, NaN compared as there.
VUSK_AVX2_EXACT inline void rgbToHsvSectors8(__m256 r, __m256 g, __m256 b, __m256* h, __m256* s, __m256* v) {
    __m256 mx = r, mn = r;
    mx = select8(gt8(g, mx), g, mx);
    mx = select8(gt8(b, mx), b, mx);
    mn = select8(lt8(g, mn), g, mn);
    mn = select8(lt8(b, mn), b, mn);
    const __m256 d = _mm256_sub_ps(mx, mn);
    const __m256 coloured = gt8(d, _mm256_setzero_ps());
    __m256 atR, atG;
    const __m256 q = sectorRatio8(r, g, b, mx, d, &atR, &atG);
    const __m256 red = select8(lt8(q, _mm256_setzero_ps()), _mm256_add_ps(q, set8(6.0f)), q);
    const __m256 hue = select8(atR, red, _mm256_add_ps(q, select8(atG, set8(2.0f), set8(4.0f))));
    *v = mx;
    *h = _mm256_and_ps(coloured, hue);
    *s = _mm256_and_ps(coloured, _mm256_div_ps(d, mx));
}

// Lanes whose hue hsvSectorsToRgb8 cannot take, as a bit mask: a hue that is
// not in [0, 12) where the saturation is not at most 0 (those want fmod's
// general case, or are no number).
VUSK_AVX2_EXACT inline int unusualSectorHues8(__m256 h, __m256 s) {
    const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(h, _mm256_setzero_ps(), _CMP_GE_OQ), lt8(h, set8(12.0f)));
    const __m256 coloured = _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_NLE_UQ);
    return _mm256_movemask_ps(_mm256_andnot_ps(inRange, coloured));
}

// hsvSectorsToRgb of filters/GuidedTone.h for lanes where unusualSectorHues8
// finds nothing (fmod by 6 of a hue in [0, 12) is exact as h or h - 6).
VUSK_AVX2_EXACT inline Rgb8 hsvSectorsToRgb8(__m256 h, __m256 s, __m256 v) {
    const __m256 six = set8(6.0f), one = set8(1.0f);
    h = select8(_mm256_cmp_ps(h, six, _CMP_GE_OQ), _mm256_sub_ps(h, six), h);
    __m256i i = _mm256_cvttps_epi32(h);
    i = _mm256_min_epi32(i, _mm256_set1_epi32(5));
    const __m256 f = _mm256_sub_ps(h, _mm256_cvtepi32_ps(i));
    const __m256 p = _mm256_mul_ps(_mm256_sub_ps(one, s), v);
    const __m256 q = _mm256_mul_ps(_mm256_sub_ps(one, _mm256_mul_ps(f, s)), v);
    const __m256 t = _mm256_mul_ps(_mm256_sub_ps(one, _mm256_mul_ps(_mm256_sub_ps(one, f), s)), v);
    const __m256 s0 = equalLanes8(i, 0), s1 = equalLanes8(i, 1), s2 = equalLanes8(i, 2);
    const __m256 s3 = equalLanes8(i, 3), s4 = equalLanes8(i, 4);
    Rgb8 o;
    o.r = select8(_mm256_or_ps(s2, s3), p, select8(s1, q, select8(s4, t, v)));
    o.g = select8(_mm256_or_ps(s1, s2), v, select8(s0, t, select8(s3, q, p)));
    o.b = select8(_mm256_or_ps(s0, s1), p, select8(s2, t, select8(_mm256_or_ps(s3, s4), v, q)));
    // Without saturation (or at a hue of no number, which these lanes lack)
    // the value stays.
    const __m256 grey = _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_LE_OQ);
    o.r = select8(grey, v, o.r);
    o.g = select8(grey, v, o.g);
    o.b = select8(grey, v, o.b);
    return o;
}

}  // namespace vusk::avx2
