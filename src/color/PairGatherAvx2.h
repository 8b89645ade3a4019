// Interpolation tables kept as (entry, step to the next entry) pairs, read
// eight lanes at a time on AVX2: one gather of 8-byte pairs instead of two
// gathers of single floats. Included only by translation units that build
// AVX2 functions; the caller must itself be an AVX2 function.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace vusk::avx2 {

struct EntryStep {
    __m256 entry, step;
};

// The pairs at index[0..7] of the interleaved table.
__attribute__((target("avx2"))) inline EntryStep gatherPairs(const float* pairs, __m256i index) {
    // Lanes 0 1 4 5 and 2 3 6 7, so that splitting the pairs within each
    // 128-bit half puts them back in lane order.
    const __m256i order = _mm256_permutevar8x32_epi32(index, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    // The masked form with a defined start value: the plain one leaves GCC
    // seeing an uninitialised source register.
    const auto* p = reinterpret_cast<const double*>(pairs);
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    const __m256 a =
        _mm256_castpd_ps(_mm256_mask_i32gather_pd(_mm256_setzero_pd(), p, _mm256_castsi256_si128(order), all, 8));
    const __m256 b = _mm256_castpd_ps(
        _mm256_mask_i32gather_pd(_mm256_setzero_pd(), p, _mm256_extracti128_si256(order, 1), all, 8));
    return {_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))};
}

}  // namespace vusk::avx2

#endif
