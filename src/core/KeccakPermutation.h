// The Keccak-f[1600] permutation, written once for any lane type: a 64-bit
// integer for one message, or a vector register that carries the same lane of
// several independent messages side by side.
//
// Ops supplies the lane type's operations: `Lane`, `rol<N>(x)` (rotate every
// 64-bit lane left by N, 0 < N < 64), `chi(a, b, c)` = a ^ (~b & c) and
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
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

// One round from the lanes A##xy into the lanes E##xy (lane index x + 5y):
// theta, then rho and pi into the row of b's that chi needs, then chi and iota.
// The rotation offsets are the standard's r[x][y].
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
        const Lane b00 = (A##00 ^ d0); \
        const Lane b01 = Ops::template rol<44>(A##06 ^ d1); \
        const Lane b02 = Ops::template rol<43>(A##12 ^ d2); \
        const Lane b03 = Ops::template rol<21>(A##18 ^ d3); \
        const Lane b04 = Ops::template rol<14>(A##24 ^ d4); \
        E##00 = Ops::chi(b00, b01, b02) ^ Ops::broadcast(rc); \
        E##01 = Ops::chi(b01, b02, b03); \
        E##02 = Ops::chi(b02, b03, b04); \
        E##03 = Ops::chi(b03, b04, b00); \
        E##04 = Ops::chi(b04, b00, b01); \
        const Lane b10 = Ops::template rol<28>(A##03 ^ d3); \
        const Lane b11 = Ops::template rol<20>(A##09 ^ d4); \
        const Lane b12 = Ops::template rol<3>(A##10 ^ d0); \
        const Lane b13 = Ops::template rol<45>(A##16 ^ d1); \
        const Lane b14 = Ops::template rol<61>(A##22 ^ d2); \
        E##05 = Ops::chi(b10, b11, b12); \
        E##06 = Ops::chi(b11, b12, b13); \
        E##07 = Ops::chi(b12, b13, b14); \
        E##08 = Ops::chi(b13, b14, b10); \
        E##09 = Ops::chi(b14, b10, b11); \
        const Lane b20 = Ops::template rol<1>(A##01 ^ d1); \
        const Lane b21 = Ops::template rol<6>(A##07 ^ d2); \
        const Lane b22 = Ops::template rol<25>(A##13 ^ d3); \
        const Lane b23 = Ops::template rol<8>(A##19 ^ d4); \
        const Lane b24 = Ops::template rol<18>(A##20 ^ d0); \
        E##10 = Ops::chi(b20, b21, b22); \
        E##11 = Ops::chi(b21, b22, b23); \
        E##12 = Ops::chi(b22, b23, b24); \
        E##13 = Ops::chi(b23, b24, b20); \
        E##14 = Ops::chi(b24, b20, b21); \
        const Lane b30 = Ops::template rol<27>(A##04 ^ d4); \
        const Lane b31 = Ops::template rol<36>(A##05 ^ d0); \
        const Lane b32 = Ops::template rol<10>(A##11 ^ d1); \
        const Lane b33 = Ops::template rol<15>(A##17 ^ d2); \
        const Lane b34 = Ops::template rol<56>(A##23 ^ d3); \
        E##15 = Ops::chi(b30, b31, b32); \
        E##16 = Ops::chi(b31, b32, b33); \
        E##17 = Ops::chi(b32, b33, b34); \
        E##18 = Ops::chi(b33, b34, b30); \
        E##19 = Ops::chi(b34, b30, b31); \
        const Lane b40 = Ops::template rol<62>(A##02 ^ d2); \
        const Lane b41 = Ops::template rol<55>(A##08 ^ d3); \
        const Lane b42 = Ops::template rol<39>(A##14 ^ d4); \
        const Lane b43 = Ops::template rol<41>(A##15 ^ d0); \
        const Lane b44 = Ops::template rol<2>(A##21 ^ d1); \
        E##20 = Ops::chi(b40, b41, b42); \
        E##21 = Ops::chi(b41, b42, b43); \
        E##22 = Ops::chi(b42, b43, b44); \
        E##23 = Ops::chi(b43, b44, b40); \
        E##24 = Ops::chi(b44, b40, b41); \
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

}  // namespace vusk::keccak
