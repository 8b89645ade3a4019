// The Keccak-f[1600] permutation, written once for any lane type: a 64-bit
// integer for one message, or a vector register that carries the same lane of
// several independent messages side by side.
//
// Ops supplies the lane type's operations: `Lane`, `rol<N>(x)` (rotate every
// 64-bit lane left by N, 0 <= N < 64), `chi(a, b, c)` = a ^ (~b & c) and
// `broadcast(constant)`; ^ must work on Lane. The header includes nothing but
// <cstdint>, so a file compiled for a wider instruction set can include it
// after its target pragma without changing code shared with other files. The 25 lanes live in local
// variables for the whole permutation, so they stay in registers where the
// target has enough of them, and the 24 rounds run as 12 unrolled pairs.
#pragma once

#include <cstdint>

namespace vusk::keccak {

inline constexpr int kRounds = 24;

inline constexpr std::uint64_t kRoundConstants[kRounds] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL, 0x000000000000808bULL,
    0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008aULL, 0x0000000000000088ULL,
    0x0000000080008009ULL, 0x000000008000000aULL, 0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

// One row of output lanes E##e0..E##e4: rho and pi take lane A##sX, theta's
// d##xX added, rotated by rX; chi combines the five.
#define VUSK_KECCAK_ROW(A, E, e0, e1, e2, e3, e4, s0, x0, r0, s1, x1, r1, s2, x2, r2, s3, x3, r3, s4, x4, r4) \
    do { \
        const Lane b0 = Ops::template rol<r0>(A##s0 ^ d##x0); \
        const Lane b1 = Ops::template rol<r1>(A##s1 ^ d##x1); \
        const Lane b2 = Ops::template rol<r2>(A##s2 ^ d##x2); \
        const Lane b3 = Ops::template rol<r3>(A##s3 ^ d##x3); \
        const Lane b4 = Ops::template rol<r4>(A##s4 ^ d##x4); \
        E##e0 = Ops::chi(b0, b1, b2); \
        E##e1 = Ops::chi(b1, b2, b3); \
        E##e2 = Ops::chi(b2, b3, b4); \
        E##e3 = Ops::chi(b3, b4, b0); \
        E##e4 = Ops::chi(b4, b0, b1); \
    } while (false)

// One round from the lanes A##xy into the lanes E##xy (lane index x + 5y):
// theta, then rho, pi and chi row by row, then iota. The rotation offsets are
// the standard's r[x][y].
#define VUSK_KECCAK_ROUND(A, E, rc) \
    do { \
        const Lane c0 = A##00 ^ A##05 ^ A##10 ^ A##15 ^ A##20; \
        const Lane c1 = A##01 ^ A##06 ^ A##11 ^ A##16 ^ A##21; \
        const Lane c2 = A##02 ^ A##07 ^ A##12 ^ A##17 ^ A##22; \
        const Lane c3 = A##03 ^ A##08 ^ A##13 ^ A##18 ^ A##23; \
        const Lane c4 = A##04 ^ A##09 ^ A##14 ^ A##19 ^ A##24; \
        const Lane d0 = c4 ^ Ops::template rol<1>(c1); \
        const Lane d1 = c0 ^ Ops::template rol<1>(c2); \
        const Lane d2 = c1 ^ Ops::template rol<1>(c3); \
        const Lane d3 = c2 ^ Ops::template rol<1>(c4); \
        const Lane d4 = c3 ^ Ops::template rol<1>(c0); \
        VUSK_KECCAK_ROW(A, E, 00, 01, 02, 03, 04, 00, 0, 0, 06, 1, 44, 12, 2, 43, 18, 3, 21, 24, 4, 14); \
        VUSK_KECCAK_ROW(A, E, 05, 06, 07, 08, 09, 03, 3, 28, 09, 4, 20, 10, 0, 3, 16, 1, 45, 22, 2, 61); \
        VUSK_KECCAK_ROW(A, E, 10, 11, 12, 13, 14, 01, 1, 1, 07, 2, 6, 13, 3, 25, 19, 4, 8, 20, 0, 18); \
        VUSK_KECCAK_ROW(A, E, 15, 16, 17, 18, 19, 04, 4, 27, 05, 0, 36, 11, 1, 10, 17, 2, 15, 23, 3, 56); \
        VUSK_KECCAK_ROW(A, E, 20, 21, 22, 23, 24, 02, 2, 62, 08, 3, 55, 14, 4, 39, 15, 0, 41, 21, 1, 2); \
        E##00 = E##00 ^ Ops::broadcast(rc); \
    } while (false)

template <class Ops>
inline void permute(typename Ops::Lane (&s)[25]) {
    using Lane = typename Ops::Lane;
    Lane a00 = s[0], a01 = s[1], a02 = s[2], a03 = s[3], a04 = s[4];
    Lane a05 = s[5], a06 = s[6], a07 = s[7], a08 = s[8], a09 = s[9];
    Lane a10 = s[10], a11 = s[11], a12 = s[12], a13 = s[13], a14 = s[14];
    Lane a15 = s[15], a16 = s[16], a17 = s[17], a18 = s[18], a19 = s[19];
    Lane a20 = s[20], a21 = s[21], a22 = s[22], a23 = s[23], a24 = s[24];
    Lane e00, e01, e02, e03, e04, e05, e06, e07, e08, e09, e10, e11, e12;
    Lane e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24;
    for (int round = 0; round < kRounds; round += 2) {
        VUSK_KECCAK_ROUND(a, e, kRoundConstants[round]);
        VUSK_KECCAK_ROUND(e, a, kRoundConstants[round + 1]);
    }
    s[0] = a00, s[1] = a01, s[2] = a02, s[3] = a03, s[4] = a04;
    s[5] = a05, s[6] = a06, s[7] = a07, s[8] = a08, s[9] = a09;
    s[10] = a10, s[11] = a11, s[12] = a12, s[13] = a13, s[14] = a14;
    s[15] = a15, s[16] = a16, s[17] = a17, s[18] = a18, s[19] = a19;
    s[20] = a20, s[21] = a21, s[22] = a22, s[23] = a23, s[24] = a24;
}

#undef VUSK_KECCAK_ROUND
#undef VUSK_KECCAK_ROW

// SHA3-256 (rate 136 bytes) of count messages of length bytes at first + i *
// stride, one per element of a vector lane; Ops adds `kWays` (elements per
// lane, at least count), `zero()`, `gather(base, offsets)` (element i read
// from base + offsets[i]) and `store(out, lane)`. Elements beyond count hash
// message 0 again; their digests are dropped. Writes each digest as the
// state's first four lanes.
template <class Ops>
inline void sha3_256Side(const std::uint8_t* first, std::uint64_t stride, int count, std::uint64_t bytes,
                         std::uint64_t (*digests)[4]) {
    constexpr int kRate = 136, kWays = Ops::kWays;
    using Lane = typename Ops::Lane;
    alignas(64) long long offsets[kWays];
    for (int i = 0; i < kWays; ++i) offsets[i] = i < count ? static_cast<long long>(i * stride) : 0;
    Lane s[25];
    for (Lane& lane : s) lane = Ops::zero();
    const std::uint64_t blocks = bytes / kRate, rest = bytes % kRate;
    const std::uint8_t* block = first;
    for (std::uint64_t j = 0; j < blocks; ++j, block += kRate) {
        for (int l = 0; l < kRate / 8; ++l) s[l] = s[l] ^ Ops::gather(block + 8 * l, offsets);
        permute<Ops>(s);
    }
    // The padded last blocks, side by side.
    alignas(64) std::uint8_t last[kWays][kRate] = {};
    alignas(64) long long lastOffsets[kWays];
    for (int i = 0; i < kWays; ++i) {
        __builtin_memcpy(last[i], first + offsets[i] + blocks * kRate, rest);
        last[i][rest] ^= 0x06;
        last[i][kRate - 1] ^= 0x80;
        lastOffsets[i] = i * kRate;
    }
    for (int l = 0; l < kRate / 8; ++l) s[l] = s[l] ^ Ops::gather(last[0] + 8 * l, lastOffsets);
    permute<Ops>(s);
    alignas(64) std::uint64_t lanes[4][kWays];
    for (int l = 0; l < 4; ++l) Ops::store(lanes[l], s[l]);
    for (int i = 0; i < count; ++i)
        for (int l = 0; l < 4; ++l) digests[i][l] = lanes[l][i];
}

}  // namespace vusk::keccak
