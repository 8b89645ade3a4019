// SHA3-256 of four equal-length messages at once in AVX2 registers, for
// processors without AVX-512: AVX2 has no rotation, so each costs two shifts
// and an or, and the 25 lanes do not all fit the 16 registers; still about
// twice the throughput of one message at a time. Chosen at run time.
#include "core/Sha3Lanes.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

// Compiled for AVX2 (see Sha3Ways.cpp for why the header comes after).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "core/KeccakPermutation.h"

namespace vusk::keccak {

namespace {

struct Avx2Lanes {
    using Lane = __m256i;
    static constexpr int kWays = 4;
    template <int N>
    static Lane rol(Lane x) {
        if constexpr (N == 0)
            return x;
        else
            return _mm256_or_si256(_mm256_slli_epi64(x, N), _mm256_srli_epi64(x, 64 - N));
    }
    static Lane chi(Lane a, Lane b, Lane c) { return _mm256_xor_si256(a, _mm256_andnot_si256(b, c)); }
    static Lane broadcast(std::uint64_t c) { return _mm256_set1_epi64x(static_cast<long long>(c)); }
    static Lane zero() { return _mm256_setzero_si256(); }
    static Lane gather(const std::uint8_t* base, const long long* offsets) {
        return _mm256_mask_i64gather_epi64(zero(), reinterpret_cast<const long long*>(base),
                                           _mm256_load_si256(reinterpret_cast<const __m256i*>(offsets)),
                                           _mm256_set1_epi64x(-1), 1);
    }
    static void store(std::uint64_t* out, Lane x) { _mm256_store_si256(reinterpret_cast<__m256i*>(out), x); }
};

}  // namespace

void sha3_256Ways4(const std::uint8_t* first, std::uint64_t stride, int count, std::uint64_t bytes,
                   std::uint64_t (*digests)[4]) {
    sha3_256Side<Avx2Lanes>(first, stride, count, bytes, digests);
}

}  // namespace vusk::keccak

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
