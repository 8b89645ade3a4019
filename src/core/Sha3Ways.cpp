// SHA3-256 of eight equal-length messages at once, one per 64-bit element of
// an AVX-512 register: the permutation's rotations and chi are single
// instructions there, and the 25 lanes fit the 32 registers. The kernels are
// chosen at run time; the rest of the library is built for the baseline
// instruction set.
#include "core/Sha3Lanes.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

// Everything below is compiled for AVX-512; the permutation header is
// included here so that its templates are too.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif

#include "core/KeccakPermutation.h"

namespace vusk::keccak {

namespace {

struct Avx512Lanes {
    using Lane = __m512i;
    static constexpr int kWays = 8;
    // The masked forms of the intrinsics name every input; the plain ones
    // start from an undefined register, which GCC 12 reports as uninitialised.
    template <int N>
    static Lane rol(Lane x) {
        return _mm512_mask_rol_epi64(x, 0xff, x, N);
    }
    static Lane chi(Lane a, Lane b, Lane c) { return _mm512_ternarylogic_epi64(a, b, c, 0xd2); }
    static Lane broadcast(std::uint64_t c) { return _mm512_set1_epi64(static_cast<long long>(c)); }
    static Lane zero() { return _mm512_setzero_si512(); }
    static Lane gather(const std::uint8_t* base, const long long* offsets) {
        return _mm512_mask_i64gather_epi64(zero(), 0xff, _mm512_load_si512(offsets), base, 1);
    }
    static void store(std::uint64_t* out, Lane x) { _mm512_store_si512(out, x); }
};

}  // namespace

void sha3_256Ways8(const std::uint8_t* first, std::uint64_t stride, int count, std::uint64_t bytes,
                   std::uint64_t (*digests)[4]) {
    sha3_256Side<Avx512Lanes>(first, stride, count, bytes, digests);
}

}  // namespace vusk::keccak

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace vusk::keccak {

int waysAvailable() {
    static const int ways = __builtin_cpu_supports("avx512f") ? 8 : __builtin_cpu_supports("avx2") ? 4 : 1;
    return ways;
}

void sha3_256Ways(const std::uint8_t* first, std::uint64_t stride, int count, std::uint64_t bytes,
                  std::uint64_t (*digests)[4]) {
    if (waysAvailable() == 8)
        sha3_256Ways8(first, stride, count, bytes, digests);
    else
        sha3_256Ways4(first, stride, count, bytes, digests);
}

}  // namespace vusk::keccak

#else

namespace vusk::keccak {

int waysAvailable() { return 1; }

void sha3_256Ways(const std::uint8_t*, std::uint64_t, int, std::uint64_t, std::uint64_t (*)[4]) {}
void sha3_256Ways8(const std::uint8_t*, std::uint64_t, int, std::uint64_t, std::uint64_t (*)[4]) {}
void sha3_256Ways4(const std::uint8_t*, std::uint64_t, int, std::uint64_t, std::uint64_t (*)[4]) {}

}  // namespace vusk::keccak

#endif
