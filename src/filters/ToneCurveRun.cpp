#include "filters/ToneCurveRun.h"

#include "filters/VectorPaths.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vusk {

namespace {

void evaluatePlain(const grfx::curve_ext_t& curve, const float* in, float* out, std::int64_t begin,
                   std::int64_t count) {
    for (std::int64_t k = begin; k < count; ++k) out[k] = curve.evaluate(in[k]);
}

#if defined(__x86_64__) && defined(__GNUC__)
// evaluate and lookup eight at a time: the clamp of the table position maps
// NaN and values at or below 0 to entry 0 as the comparisons there do, and
// the knee's line is chosen per lane.
VUSK_TARGET_AVX2 void evaluateAvx2(const grfx::curve_ext_t& curve, const float* in, float* out,
                                   std::int64_t count) {
    const float* table = curve.values.data();
    const int m = static_cast<int>(curve.values.size()) - 2;
    const __m256 mf = _mm256_set1_ps(static_cast<float>(m));
    const __m256 zero = _mm256_setzero_ps();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 knee = _mm256_set1_ps(curve.knee);
    const __m256 rise = _mm256_set1_ps(curve.endValue - curve.kneeValue);
    const __m256 run = _mm256_set1_ps(1.0f - curve.knee);
    const __m256 kneeValue = _mm256_set1_ps(curve.kneeValue);
    std::int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 x = _mm256_loadu_ps(in + k);
        const __m256 p = _mm256_mul_ps(mf, x);
        // max returns its second operand for NaN: entry 0.
        const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(p, zero), mf));
        const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
        const __m256 a = _mm256_i32gather_ps(table, i, 4);
        const __m256 b = _mm256_i32gather_ps(table, _mm256_add_epi32(i, one), 4);
        const __m256 looked = _mm256_add_ps(a, _mm256_mul_ps(f, _mm256_sub_ps(b, a)));
        const __m256 line = _mm256_add_ps(_mm256_div_ps(_mm256_mul_ps(rise, _mm256_sub_ps(x, knee)), run), kneeValue);
        _mm256_storeu_ps(out + k, _mm256_blendv_ps(looked, line, _mm256_cmp_ps(x, knee, _CMP_GT_OQ)));
    }
    evaluatePlain(curve, in, out, k, count);
}
#endif

}  // namespace

void evaluateCurveRun(const grfx::curve_ext_t& curve, const float* in, float* out, std::int64_t count) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (activeVectorPath() == VectorPath::Avx2 && curve.values.size() >= 2) {
        evaluateAvx2(curve, in, out, count);
        return;
    }
#endif
    evaluatePlain(curve, in, out, 0, count);
}

}  // namespace vusk
