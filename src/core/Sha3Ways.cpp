// SHA3-256 of eight equal-length messages at once, one per 64-bit element of
// an AVX-512 register: the permutation's rotations and chi are single
// instructions there, and the 25 lanes fit the 32 registers. Chosen at run
// time; the rest of the library is built for the baseline instruction set.
#include <cstring>

#include "core/Sha3Lanes.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

// Everything below is compiled for AVX-512; the permutation header is
// included here so that its template is too.
#pragma GCC push_options
#pragma GCC target("avx512f")

#include "core/KeccakPermutation.h"

namespace vusk::keccak {

namespace {

struct Avx512Lanes {
    using Lane = __m512i;
    // The masked forms of the intrinsics name every input; the plain ones
    // start from an undefined register, which GCC 12 reports as uninitialised.
    template <int N>
    static Lane rol(Lane x) {
        return _mm512_mask_rol_epi64(x, 0xff, x, N);
    }
    static Lane chi(Lane a, Lane b, Lane c) { return _mm512_ternarylogic_epi64(a, b, c, 0xd2); }
    static Lane broadcast(std::uint64_t c) { return _mm512_set1_epi64(static_cast<long long>(c)); }
};

// Absorbs blocks of kSha3_256Rate bytes; message i's block j starts at
// base + offsets[i] + j * step.
void absorb(__m512i (&s)[25], const std::uint8_t* base, __m512i offsets, std::uint64_t blocks, std::uint64_t step) {
    for (std::uint64_t j = 0; j < blocks; ++j, base += step) {
        for (int l = 0; l < kSha3_256Rate / 8; ++l)
            s[l] = _mm512_xor_si512(s[l], _mm512_mask_i64gather_epi64(s[l], 0xff, offsets, base + 8 * l, 1));
        permute<Avx512Lanes>(s);
    }
}

}  // namespace

void sha3_256Ways(const std::uint8_t* first, std::uint64_t stride, int count, std::uint64_t bytes,
                  std::uint64_t (*digests)[4]) {
    alignas(64) long long offsets[kMaxWays];
    // Elements beyond count hash message 0 again; their digests are dropped.
    for (int i = 0; i < kMaxWays; ++i) offsets[i] = i < count ? static_cast<long long>(i * stride) : 0;
    __m512i s[25];
    for (__m512i& lane : s) lane = _mm512_setzero_si512();
    const std::uint64_t blocks = bytes / kSha3_256Rate, rest = bytes % kSha3_256Rate;
    absorb(s, first, _mm512_load_si512(offsets), blocks, kSha3_256Rate);

    // The padded last blocks, side by side.
    alignas(64) std::uint8_t last[kMaxWays][kSha3_256Rate] = {};
    alignas(64) long long lastOffsets[kMaxWays];
    for (int i = 0; i < kMaxWays; ++i) {
        std::memcpy(last[i], first + offsets[i] + blocks * kSha3_256Rate, rest);
        last[i][rest] ^= 0x06;
        last[i][kSha3_256Rate - 1] ^= 0x80;
        lastOffsets[i] = i * kSha3_256Rate;
    }
    absorb(s, last[0], _mm512_load_si512(lastOffsets), 1, 0);

    alignas(64) std::uint64_t lanes[4][kMaxWays];
    for (int l = 0; l < 4; ++l) _mm512_store_si512(lanes[l], s[l]);
    for (int i = 0; i < count; ++i)
        for (int l = 0; l < 4; ++l) digests[i][l] = lanes[l][i];
}

}  // namespace vusk::keccak

#pragma GCC pop_options

namespace vusk::keccak {

bool waysAvailable() { return __builtin_cpu_supports("avx512f"); }

}  // namespace vusk::keccak

#else

namespace vusk::keccak {

bool waysAvailable() { return false; }

void sha3_256Ways(const std::uint8_t*, std::uint64_t, int, std::uint64_t, std::uint64_t (*)[4]) {}

}  // namespace vusk::keccak

#endif
