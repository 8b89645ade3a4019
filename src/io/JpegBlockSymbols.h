// The symbols a block of quantised coefficients is Huffman coded with, in
// coding order, for the statistics of tables made for the picture and for
// the coding itself, which must see the very same symbols.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/JpegForwardTransform.h"

namespace vusk {

// Zig-zag position to natural position.
inline constexpr int kJpegZigZag[kJpegBlockCoefficients] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
inline constexpr int kJpegZeroRun = 0xF0;  // sixteen zeros
inline constexpr int kJpegEndOfBlock = 0x00;

// The bits of a value that follow its symbol: its magnitude's bit count, and
// the value itself for a positive one, one less for a negative one (its low
// bits are then the complement of the magnitude's).
struct JpegAmplitude {
    int bits;
    std::uint32_t value;
};
inline JpegAmplitude jpegAmplitude(int v) {
    const unsigned magnitude = static_cast<unsigned>(v < 0 ? -v : v);
    const int bits = std::bit_width(magnitude);
    const unsigned pattern = static_cast<unsigned>(v < 0 ? v - 1 : v);
    return {bits, bits == 0 ? 0u : pattern & ((1u << bits) - 1)};
}

// The zig-zag positions of a block's non-zero coefficients as bits, found
// eight natural positions at a time through tables of where they go.
class JpegNonZeroBits {
public:
    JpegNonZeroBits() {
        for (int k = 0; k < kJpegBlockCoefficients; ++k) {
            const int natural = kJpegZigZag[k];
            for (int byte = 0; byte < 256; ++byte)
                if (byte >> (natural % 8) & 1) table_[natural / 8][byte] |= std::uint64_t{1} << k;
        }
    }

    // Bit k: the coefficient at zig-zag position k is not zero.
    std::uint64_t of(const JpegBlock& block) const {
        std::uint64_t natural = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (int i = 0; i < kJpegBlockCoefficients / 16; ++i) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
            const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
            natural |= std::uint64_t{~static_cast<unsigned>(_mm_movemask_epi8(zeros)) & 0xFFFFu} << (16 * i);
        }
#else
        for (int i = 0; i < kJpegBlockCoefficients; ++i) natural |= std::uint64_t{block[i] != 0} << i;
#endif
        std::uint64_t zigZag = 0;
        for (int i = 0; i < 8; ++i) zigZag |= table_[i][natural >> (8 * i) & 0xFF];
        return zigZag;
    }

private:
    std::uint64_t table_[8][256] = {};
};

// Calls dc(symbol, amplitude) once, then ac(symbol, amplitude) for each AC
// symbol (a run of sixteen zeros and the end of the block with no bits).
template <typename Dc, typename Ac>
inline void forEachJpegSymbol(const JpegBlock& block, int previousDc, Dc&& dc, Ac&& ac) {
    static const JpegNonZeroBits nonZeroBits;
    const JpegAmplitude difference = jpegAmplitude(block[0] - previousDc);
    dc(difference.bits, difference);
    std::uint64_t nonZero = nonZeroBits.of(block) & ~std::uint64_t{1};  // the AC coefficients only
    int last = 0;
    while (nonZero) {
        const int k = std::countr_zero(nonZero);
        nonZero &= nonZero - 1;
        int run = k - last - 1;
        for (; run >= 16; run -= 16) ac(kJpegZeroRun, JpegAmplitude{0, 0});
        const JpegAmplitude a = jpegAmplitude(block[kJpegZigZag[k]]);
        ac((run << 4) + a.bits, a);
        last = k;
    }
    if (last < kJpegBlockCoefficients - 1) ac(kJpegEndOfBlock, JpegAmplitude{0, 0});
}

}  // namespace vusk
