#include "io/JpegForwardTransform.h"

#include <algorithm>
#include <bit>

#include "io/JpegBlockSymbols.h"

namespace vusk {

namespace {

// Eight blocks side by side, one in each lane: every step of the transform is
// the same for all of them, so the blocks need no transposing.
using Lanes = std::int32_t __attribute__((vector_size(32)));
using UnsignedLanes = std::uint32_t __attribute__((vector_size(32)));
constexpr int kLanes = 8;

#define VUSK_INLINE inline __attribute__((always_inline))

// The colour conversion's fixed point: 16 fraction bits, each weight rounded
// to the nearest step; the chroma rounding is a half less one step, so the
// largest sum stays below 256.
constexpr int kColourBits = 16;
constexpr std::int32_t colourWeight(double w) { return static_cast<std::int32_t>(w * (1 << kColourBits) + 0.5); }
constexpr std::int32_t kColourHalf = 1 << (kColourBits - 1);
constexpr std::int32_t kChromaOffset = 128 << kColourBits;
constexpr std::int32_t kYr = colourWeight(0.29900), kYg = colourWeight(0.58700), kYb = colourWeight(0.11400);
constexpr std::int32_t kCbR = colourWeight(0.16874), kCbG = colourWeight(0.33126), kHalfWeight = colourWeight(0.5);
constexpr std::int32_t kCrG = colourWeight(0.41869), kCrB = colourWeight(0.08131);

// The accurate integer DCT: 13 fraction bits in its constants, 2 more bits
// kept between the row and the column pass; results stay scaled by 8, which
// the quantiser's divisors take out.
constexpr int kDctBits = 13, kPassBits = 2;
constexpr std::int32_t k0298631336 = 2446, k0390180644 = 3196, k0541196100 = 4433, k0765366865 = 6270,
                       k0899976223 = 7373, k1175875602 = 9633, k1501321110 = 12299, k1847759065 = 15137,
                       k1961570560 = 16069, k2053119869 = 16819, k2562915447 = 20995, k3072711026 = 25172;
constexpr int kSampleCentre = 128;

// Rounds away the lowest bits (a macro: vectors passed by value would change the calling convention).
#define VUSK_DESCALE(x, bits) (((x) + (1 << ((bits)-1))) >> (bits))

// One eight-point pass over d[0], d[stride], ... d[7 * stride]. The row pass
// keeps kPassBits more bits (its DC and middle outputs exactly, without
// rounding); the column pass takes them out again.
template <bool Rows>
VUSK_INLINE void dctPass(Lanes* d, int stride) {
    Lanes* p0 = d;
    auto at = [&](int k) -> Lanes& { return p0[k * stride]; };
    const Lanes tmp0 = at(0) + at(7), tmp7 = at(0) - at(7);
    const Lanes tmp1 = at(1) + at(6), tmp6 = at(1) - at(6);
    const Lanes tmp2 = at(2) + at(5), tmp5 = at(2) - at(5);
    const Lanes tmp3 = at(3) + at(4), tmp4 = at(3) - at(4);

    const Lanes tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    const Lanes tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    constexpr int bits = Rows ? kDctBits - kPassBits : kDctBits + kPassBits;
    if constexpr (Rows) {
        at(0) = (tmp10 + tmp11) * (1 << kPassBits);
        at(4) = (tmp10 - tmp11) * (1 << kPassBits);
    } else {
        at(0) = VUSK_DESCALE(tmp10 + tmp11, kPassBits);
        at(4) = VUSK_DESCALE(tmp10 - tmp11, kPassBits);
    }
    const Lanes e = (tmp12 + tmp13) * k0541196100;
    at(2) = VUSK_DESCALE(e + tmp13 * k0765366865, bits);
    at(6) = VUSK_DESCALE(e + tmp12 * -k1847759065, bits);

    Lanes z1 = tmp4 + tmp7, z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
    const Lanes z5 = (z3 + z4) * k1175875602;
    const Lanes o4 = tmp4 * k0298631336, o5 = tmp5 * k2053119869;
    const Lanes o6 = tmp6 * k3072711026, o7 = tmp7 * k1501321110;
    z1 = z1 * -k0899976223;
    z2 = z2 * -k2562915447;
    z3 = z3 * -k1961570560 + z5;
    z4 = z4 * -k0390180644 + z5;
    at(7) = VUSK_DESCALE(o4 + z1 + z3, bits);
    at(5) = VUSK_DESCALE(o5 + z2 + z4, bits);
    at(3) = VUSK_DESCALE(o6 + z2 + z3, bits);
    at(1) = VUSK_DESCALE(o7 + z1 + z4, bits);
}

// d holds eight blocks' centred samples (coefficient index, then lane); the
// quantised coefficients of lanes [0, count) go to out.
VUSK_INLINE void transformLanes(Lanes* d, const JpegQuantiser& q, JpegBlock* out, int count) {
    for (int r = 0; r < kJpegBlockSize; ++r) dctPass<true>(d + r * kJpegBlockSize, 1);
    for (int c = 0; c < kJpegBlockSize; ++c) dctPass<false>(d + c, kJpegBlockSize);
    for (int i = 0; i < kJpegBlockCoefficients; ++i) {
        const Lanes t = d[i];
        const Lanes negative = t < 0;  // all ones where negative
        const Lanes magnitude = (t ^ negative) - negative;
        UnsignedLanes product = (reinterpret_cast<const UnsignedLanes&>(magnitude) + q.correction[i]) * q.reciprocal[i];
        product >>= q.shift[i];
        const Lanes quotient = reinterpret_cast<const Lanes&>(product);
        const Lanes signedQuotient = (quotient ^ negative) - negative;
        for (int l = 0; l < count; ++l) out[l][i] = static_cast<std::int16_t>(signedQuotient[l]);
    }
}

// The samples of eight blocks' pixels into lanes, one block a lane: first
// gathered whole, then converted to YCbCr eight blocks at a time.
VUSK_INLINE void transformBody(const std::uint8_t* const rows[kJpegBlockSize], int width, int firstBlock, int lastBlock,
                               const JpegQuantiser& luma, const JpegQuantiser& chroma, JpegBlock* y, JpegBlock* cb,
                               JpegBlock* cr) {
    alignas(32) Lanes red[kJpegBlockCoefficients], green[kJpegBlockCoefficients], blue[kJpegBlockCoefficients];
    alignas(32) Lanes dy[kJpegBlockCoefficients], dcb[kJpegBlockCoefficients], dcr[kJpegBlockCoefficients];
    const int lastColumn = width - 1;
    for (int b0 = firstBlock; b0 < lastBlock; b0 += kLanes) {
        const int count = std::min(kLanes, lastBlock - b0);
        const bool inside = (b0 + kLanes) * kJpegBlockSize <= width;
        for (int r = 0; r < kJpegBlockSize; ++r) {
            const std::uint8_t* row = rows[r];
            for (int l = 0; l < kLanes; ++l) {
                // Lanes past the last block repeat its columns; they are not stored.
                const int x0 = (b0 + std::min(l, count - 1)) * kJpegBlockSize;
                for (int c = 0; c < kJpegBlockSize; ++c) {
                    const std::uint8_t* p = row + 3 * (inside ? x0 + c : std::min(x0 + c, lastColumn));
                    const int i = r * kJpegBlockSize + c;
                    red[i][l] = p[0];
                    green[i][l] = p[1];
                    blue[i][l] = p[2];
                }
            }
        }
        for (int i = 0; i < kJpegBlockCoefficients; ++i) {
            const Lanes R = red[i], G = green[i], B = blue[i];
            dy[i] = ((kYr * R + kYg * G + kYb * B + kColourHalf) >> kColourBits) - kSampleCentre;
            dcb[i] = ((kHalfWeight * B - kCbR * R - kCbG * G + (kChromaOffset + kColourHalf - 1)) >> kColourBits) -
                     kSampleCentre;
            dcr[i] = ((kHalfWeight * R - kCrG * G - kCrB * B + (kChromaOffset + kColourHalf - 1)) >> kColourBits) -
                     kSampleCentre;
        }
        transformLanes(dy, luma, y + b0, count);
        transformLanes(dcb, chroma, cb + b0, count);
        transformLanes(dcr, chroma, cr + b0, count);
    }
}

void transformPlain(const std::uint8_t* const rows[kJpegBlockSize], int width, int firstBlock, int lastBlock,
                    const JpegQuantiser& luma, const JpegQuantiser& chroma, JpegBlock* y, JpegBlock* cb,
                    JpegBlock* cr) {
    transformBody(rows, width, firstBlock, lastBlock, luma, chroma, y, cb, cr);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same integer steps on eight 32-bit lanes at once.
__attribute__((target("avx2"))) void transformAvx2(const std::uint8_t* const rows[kJpegBlockSize], int width,
                                                   int firstBlock, int lastBlock, const JpegQuantiser& luma,
                                                   const JpegQuantiser& chroma, JpegBlock* y, JpegBlock* cb,
                                                   JpegBlock* cr) {
    transformBody(rows, width, firstBlock, lastBlock, luma, chroma, y, cb, cr);
}

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}
#endif

}  // namespace

JpegQuantiser::JpegQuantiser(const std::uint16_t* table) {
    // Division by the table value times 8 (the DCT's scale), rounded to
    // nearest, as a multiplication by a 16-bit reciprocal and a shift.
    for (int i = 0; i < kJpegBlockCoefficients; ++i) {
        const std::uint32_t divisor = std::uint32_t{table[i]} << 3;
        const int b = std::bit_width(divisor) - 1;
        int r = 16 + b;
        std::uint64_t f = (std::uint64_t{1} << r) / divisor;
        const std::uint64_t remainder = (std::uint64_t{1} << r) % divisor;
        std::uint32_t c = divisor / 2;
        if (remainder == 0) {
            f >>= 1;
            --r;
        } else if (remainder <= divisor / 2) {
            ++c;
        } else {
            ++f;
        }
        reciprocal[i] = static_cast<std::uint32_t>(f);
        correction[i] = c;
        shift[i] = r;
    }
}

void JpegSymbolCounts::add(const JpegSymbolCounts& other) {
    for (int t = 0; t < kTables; ++t)
        for (int s = 0; s < kSymbols; ++s) {
            dc[t][s] += other.dc[t][s];
            ac[t][s] += other.ac[t][s];
        }
}

void transformJpegBlocks(const std::uint8_t* const rows[kJpegBlockSize], int width, int firstBlock, int lastBlock,
                         const JpegQuantiser& luma, const JpegQuantiser& chroma, JpegBlock* y, JpegBlock* cb,
                         JpegBlock* cr) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAvx2()) return transformAvx2(rows, width, firstBlock, lastBlock, luma, chroma, y, cb, cr);
#endif
    transformPlain(rows, width, firstBlock, lastBlock, luma, chroma, y, cb, cr);
}

void countJpegSymbols(const JpegBlock& block, int previousDc, int table, JpegSymbolCounts& counts) {
    long* dc = counts.dc[table];
    long* ac = counts.ac[table];
    forEachJpegSymbol(
        block, previousDc, [&](int symbol, JpegAmplitude) { dc[symbol]++; },
        [&](int symbol, JpegAmplitude) { ac[symbol]++; });
}

void countJpegSymbols(const JpegBlock* blocks, int first, int last, int table, JpegSymbolCounts& counts) {
    for (int b = first; b < last; ++b) countJpegSymbols(blocks[b], blocks[b - 1][0], table, counts);
}

}  // namespace vusk
