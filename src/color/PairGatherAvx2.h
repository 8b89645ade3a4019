// Interpolation tables kept as (entry, step to the next entry) pairs, read
// eight lanes at a time on AVX2: one 8-byte read per lane instead of two
// reads of single floats. Included only by translation units that build
// AVX2 functions; the caller must itself be an AVX2 function.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <cstdint>

namespace vusk::avx2 {

struct EntryStep {
    __m256 entry, step;
};

// Two lanes' pairs, the first in the low half.
__attribute__((target("avx2"))) inline __m128 twoPairs(const double* pairs, std::int32_t a, std::int32_t b) {
    return _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(pairs + a), pairs + b));
}

// The pairs at index[0..7] of the interleaved table. The lanes' pairs are
// read one by one: on the processors here eight plain 8-byte reads cost less
// than the two gathers that would fetch them.
__attribute__((target("avx2"))) inline EntryStep loadPairs(const float* pairs, __m256i index) {
    alignas(32) std::int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    const auto* p = reinterpret_cast<const double*>(pairs);
    // Lanes 0 1 4 5 and 2 3 6 7, so that splitting the pairs within each
    // 128-bit half puts them back in lane order.
    const __m256 a =
        _mm256_insertf128_ps(_mm256_castps128_ps256(twoPairs(p, at[0], at[1])), twoPairs(p, at[4], at[5]), 1);
    const __m256 b =
        _mm256_insertf128_ps(_mm256_castps128_ps256(twoPairs(p, at[2], at[3])), twoPairs(p, at[6], at[7]), 1);
    return {_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))};
}

}  // namespace vusk::avx2

#endif
