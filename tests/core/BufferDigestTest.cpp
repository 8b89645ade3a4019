/*
 * Checks the band digest against a plain reference: hash each band, then hash the bands' digests
 * in order. The vector kernels, which hash several equally long messages at once, are held to the
 * one-message digest in the same way. Input comes from a seeded generator, so a failure repeats
 * exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/BufferDigest.h"
#include "core/Sha3.h"
#include "core/Sha3Lanes.h"

namespace vusk {
namespace {

std::vector<std::uint8_t> pseudoRandomBytes(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) {
        // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat after
        // short periods, so the top byte is taken.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

std::string bandDigest(const std::vector<std::uint8_t>& bytes) {
    Sha3 sha;
    addBandDigests(sha, bytes.data(), bytes.size());
    return sha.getHash();
}

constexpr std::size_t kBand = kDigestBandBytes;

TEST(BufferDigestTest, IsTheDigestOfTheBandsDigests) {
    // Sizes around one band, and enough bands for a full group of vector
    // lanes, a partial group and a short last band.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, kBand - 1, kBand, kBand + 1, 9 * kBand + 1000}) {
        const std::vector<std::uint8_t> bytes = pseudoRandomBytes(n, 7);
        Sha3 expected;
        std::size_t offset = 0;
        // The body runs once even for an empty buffer, which therefore counts as one band of
        // length zero.
        do {
            const std::size_t len = std::min(kBand, n - offset);
            const std::string band = Sha3().hash(bytes.data() + offset, len);
            expected.add(band.data(), band.size());
            offset += len;
        } while (offset < n);
        EXPECT_EQ(bandDigest(bytes), expected.getHash()) << n << " bytes";
    }
}

TEST(BufferDigestTest, ChangesWithAnySingleByte) {
    std::vector<std::uint8_t> bytes = pseudoRandomBytes(9 * kBand + 1000, 3);
    const std::string original = bandDigest(bytes);
    // The first byte, one within a middle band, one in the ninth band and the last byte of the
    // short tenth band.
    for (std::size_t at : {std::size_t{0}, 5 * kBand + 17, 8 * kBand + 1, bytes.size() - 1}) {
        bytes[at] ^= 1;
        EXPECT_NE(bandDigest(bytes), original) << "byte " << at;
        // Flipping the same bit again restores the buffer, so each position is tested alone.
        bytes[at] ^= 1;
    }
    // One byte more is another buffer too.
    bytes.push_back(0);
    EXPECT_NE(bandDigest(bytes), original);
}

TEST(BufferDigestTest, VectorKernelsAgreeWithOneMessageDigests) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the vector kernels are written for x86-64";
#else
    struct Kernel {
        const char* isa;
        bool available;
        int ways;
        void (*digest)(const std::uint8_t*, std::uint64_t, int, std::uint64_t, std::uint64_t (*)[4]);
    };
    // Both kernels share one signature; ways is the number of messages each takes at once. The
    // processor is asked first, since running an unsupported instruction would end the program.
    const Kernel kernels[] = {{"AVX-512", __builtin_cpu_supports("avx512f") != 0, 8, keccak::sha3_256Ways8},
                              {"AVX2", __builtin_cpu_supports("avx2") != 0, 4, keccak::sha3_256Ways4}};
    const std::size_t stride = 1000;
    const std::vector<std::uint8_t> bytes = pseudoRandomBytes(keccak::kMaxWays * stride, 11);
    struct Case {
        std::uint64_t length;
        int count;
    };
    // SHA3-256 absorbs 136 bytes per block, so 135, 136 and 137 surround a block's edge and 272
    // fills two blocks. Counts of 3 and 1 leave lanes unused, and length 1000 equals the stride,
    // so the messages touch.
    const Case cases[] = {{0, 8}, {1, 8}, {135, 8}, {136, 8}, {137, 8}, {272, 3}, {999, 1}, {1000, 8}};
    int tried = 0;
    for (const Kernel& k : kernels) {
        if (!k.available) continue;
        ++tried;
        for (const Case& c : cases) {
            // A case of 8 messages is cut to 4 for the four-way kernel.
            const int count = std::min(c.count, k.ways);
            std::uint64_t lanes[keccak::kMaxWays][4];
            k.digest(bytes.data(), stride, count, c.length, lanes);
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(keccak::digestHex(lanes[i], 32), Sha3().hash(bytes.data() + i * stride, c.length))
                    << k.isa << ", " << c.length << " bytes, message " << i;
        }
    }
    if (tried == 0) GTEST_SKIP() << "this processor has neither AVX-512 nor AVX2; the one-message digest serves";
#endif
}

}  // namespace
}  // namespace vusk
