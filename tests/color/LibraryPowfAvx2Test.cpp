/*
 * Holds avx2::libraryPowf8 to the results of the C library's powf, bit for bit. The fixture skips
 * each test where the lanes can't run or where the library isn't the one they follow. The edge
 * cases and the sweeps collect pairs of base and exponent and hand them to expectAsPowf, which
 * sends them through in blocks of eight. The other tests cover the lane mask and
 * libraryPowfLanesMatch, the check that callers rely on.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "color/LibraryPowfAvx2.h"
#include "color/TransferKernels.h"

using namespace vusk;

namespace {

class LibraryPowfAvx2Test : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no AVX2 instruction is reached on a
        // processor without it.
        if (!kernels::hasAvx2()) GTEST_SKIP() << "this machine has no AVX2 and FMA: the lanes never run here";
#if !(defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28)))
        GTEST_SKIP() << "the lanes follow the powf of the GNU C library from 2.28 on; with another one "
                        "callers keep calling powf";
#endif
    }
};

// Comparing bits tells 0.0 from -0.0, which a float comparison would not.
std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }

// Every pair through the lanes, eight at a time, against powf to the bit.
void expectAsPowf(const std::vector<float>& x, const std::vector<float>& y) {
    ASSERT_EQ(x.size(), y.size());
    for (std::size_t at = 0; at < x.size(); at += 8) {
        alignas(32) float xs[8], ys[8], out[8];
        for (int i = 0; i < 8; ++i) {
            // Fills up the last block by repeating the last pair. The 41 edge cases, for instance,
            // end with a block that holds the final pair in all eight lanes.
            const std::size_t k = std::min(at + static_cast<std::size_t>(i), x.size() - 1);
            xs[i] = x[k];
            ys[i] = y[k];
        }
        avx2::libraryPowf8(xs, ys, 0xff, out);
        for (int i = 0; i < 8; ++i) {
            const float expected = powf(xs[i], ys[i]);
            // NaN has many bit patterns, so here it is enough that both sides are NaN.
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(out[i])) << xs[i] << " ^ " << ys[i];
            } else {
                EXPECT_EQ(bitsOf(out[i]), bitsOf(expected)) << xs[i] << " ^ " << ys[i] << ": " << out[i];
            }
        }
    }
}

}  // namespace

TEST_F(LibraryPowfAvx2Test, EdgesGiveWhatPowfGives) {
    // The lanes the fast road refuses and those at its borders.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::min(), sub = std::numeric_limits<float>::denorm_min();
    const float big = std::numeric_limits<float>::max();
    struct Case {
        float x, y;
    };
    // Several cases sit on either side of a limit: 2^127.9 is still finite while 2^128 overflows
    // to infinity, 2^-126 is the smallest normal number, and 0.5^150 lies halfway between 0 and
    // the smallest subnormal and rounds to 0.
    const Case cases[] = {
        {0.0f, 0.5f},      {-0.0f, -0.5f},  {sub, 0.3f},    {tiny * 0.5f, -0.2f}, {tiny, 0.5f},     {tiny, -1.0f},
        {1.0f, 0.0f},      {0.5f, 0.0f},    {0.5f, -0.0f},  {1.0f, inf},          {0.5f, inf},      {2.0f, -inf},
        {inf, 0.5f},       {inf, -0.5f},    {nan, 0.5f},    {0.5f, nan},          {-2.0f, 2.0f},    {-2.0f, 0.5f},
        {-8.0f, 1.0f / 3}, {big, 1.0f},     {big, 1.01f},   {2.0f, 127.9f},       {2.0f, 128.0f},   {2.0f, -149.5f},
        {2.0f, -126.0f},   {0.5f, 126.0f},  {0.5f, 150.0f}, {1.0f, 1e30f},        {0.999f, 1e5f},   {1.0001f, -1e6f},
        {0.3f, -0.65f},    {0.73f, -0.01f}, {1.0f, -0.65f}, {1.2f, 0.078f},       {3.7e-8f, -0.6f}, {2.0f, 300.0f},
        {2.0f, -300.0f},   {0.5f, 400.0f},  {7.0f, -60.0f}, {1.5f, 350.0f},       {2.0f, 3000.0f},
    };
    std::vector<float> x, y;
    for (const Case& c : cases) {
        x.push_back(c.x);
        y.push_back(c.y);
    }
    expectAsPowf(x, y);
}

TEST_F(LibraryPowfAvx2Test, SweepsOfTheLiftsBasesGiveWhatPowfGives) {
    // Bases across (0, 1.25] as the lift's smoothed luma, each with the
    // lift's exponent at a few gammas, and every 160th float of [0.25, 1]
    // with fixed exponents.
    std::vector<float> x, y;
    for (const float gamma : {0.05f, 0.6f, 1.0f, 1.5f}) {
        const float k0 = 1.0f - gamma * 0.65f;
        // Steps through bit patterns from the smallest normal float to 1.25, so every power of two
        // gets about the same number of bases and tiny ones are covered as densely as those near
        // 1.
        for (std::uint32_t b = 0x00800000u; b <= 0x3fa00000u; b += 16411u) {
            const float m = std::bit_cast<float>(b);
            x.push_back(m);
            // The exponent runs from k0 - 1 near black to 0 at m = 1. With gamma 1, k0 is 0.35 and
            // the exponent starts at -0.65.
            y.push_back((1.0f - k0) * m + k0 - 1.0f);
        }
    }
    for (const float e : {-0.65f, 0.4166667f, 2.4f})
        for (std::uint32_t b = 0x3e800000u; b <= 0x3f800000u; b += 160u) {
            x.push_back(std::bit_cast<float>(b));
            y.push_back(e);
        }
    expectAsPowf(x, y);
}

TEST_F(LibraryPowfAvx2Test, LanesNotWantedAreZero) {
    alignas(32) const float xs[8] = {0.5f, 0.25f, 2.0f, 0.0f, -1.0f, 3.0f, 0.75f, 1.0f};
    alignas(32) const float ys[8] = {2.0f, 0.5f, 3.0f, 1.0f, 0.5f, -1.0f, 1.0f, 0.0f};
    alignas(32) float out[8];
    // Bit i stands for lane i, so lanes 0, 2, 5 and 6 are wanted. Lane 4 would give NaN and lane 7
    // would give 1 if the mask were ignored.
    avx2::libraryPowf8(xs, ys, 0b01100101, out);
    for (int i = 0; i < 8; ++i) {
        // The shift binds tighter than the &, so this picks bit i of the mask.
        const float expected = (0b01100101 >> i & 1) != 0 ? powf(xs[i], ys[i]) : 0.0f;
        EXPECT_EQ(bitsOf(out[i]), bitsOf(expected)) << "lane " << i;
    }
}

TEST_F(LibraryPowfAvx2Test, TheLanesAreTakenOnThisLibrary) {
    // The check callers rely on agrees with the sweeps above: a fault in the
    // lanes would leave them unused rather than fail anything else.
    EXPECT_TRUE(avx2::libraryPowfLanesMatch());
}
