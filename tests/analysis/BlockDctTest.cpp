// The block transforms: the stored basis against its generator, constant
// blocks, round trips, unit vectors and bad directions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../tools/dct/DctBasis.h"
#include "analysis/BlockDct.h"

using namespace vusk;

namespace {

// Compared with the captured output character by character, so the space before the line break
// matters.
const std::string kBadDirection = "Error: DCT1D flag should be 1 (forward) or -1 (inverse). \n";

// One transform size. oneD reads one array and writes another, twoD works in place on n x n
// values, and both take the direction last.
struct Size {
    int n;
    void (*oneD)(const float*, float*, int);
    void (*twoD)(float*, int);
};
const Size kSizes[] = {{8, dct1d8, dct8x8}, {16, dct1d16, dct16x16}};

std::string repeated(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

}  // namespace

TEST(BlockDctTest, StoredBasisEqualsTheGeneratorAndItsUnitVectors) {
    for (const Size& s : kSizes) {
        const std::vector<float> basis = dct::basis(s.n);
        // The transform of the unit vector e_i is column i of the stored table.
        for (int i = 0; i < s.n; ++i) {
            // The -9 fill would expose a coefficient that the transform fails to write.
            std::vector<float> unit(s.n, 0.0f), out(s.n, -9.0f);
            unit[i] = 1.0f;
            s.oneD(unit.data(), out.data(), 1);
            // Multiplying by 1 and adding zeros does not round, so the stored table can be held to
            // the generator exactly. Row k is the frequency, column i the sample.
            for (int k = 0; k < s.n; ++k) ASSERT_EQ(out[k], basis[k * s.n + i]) << s.n << " [" << k << "][" << i << "]";
        }
    }
    const std::vector<float> b8 = dct::basis(8);
    // The first row is sqrt(1/8); entry 8 starts the second row with 0.5 * cos(pi / 16).
    EXPECT_FLOAT_EQ(b8[0], 0.35355339f);
    EXPECT_FLOAT_EQ(b8[8], 0.49039264f);
}

TEST(BlockDctTest, ConstantBlocksAndRoundTrips) {
    for (const Size& s : kSizes) {
        const int n2 = s.n * s.n;
        std::vector<float> block(n2, 0.3f);
        s.twoD(block.data(), 1);
        // The scaling is orthonormal, so the first coefficient is n times the constant: 2.4 for n
        // = 8 and 4.8 for n = 16.
        EXPECT_NEAR(block[0], s.n * 0.3f, 1e-5f) << s.n;
        for (int i = 1; i < n2; ++i) ASSERT_NEAR(block[i], 0.0f, 1e-5f) << s.n << " entry " << i;

        std::vector<float> original(n2);
        for (int i = 0; i < n2; ++i) original[i] = std::sin(0.7f * i) + 0.01f * i;
        // Both orders are tried, because either direction must undo the other.
        for (int first : {1, -1}) {
            block = original;
            s.twoD(block.data(), first);
            s.twoD(block.data(), -first);
            for (int i = 0; i < n2; ++i) ASSERT_NEAR(block[i], original[i], 1e-5f) << s.n << " from " << first;
        }
    }
}

TEST(BlockDctTest, BadDirectionReportsEachStepAndLeavesTheBlock) {
    for (const Size& s : kSizes)
        for (int direction : {0, 2, -2}) {
            std::vector<float> in(s.n, 1.0f), out(s.n, 5.0f), block(s.n * s.n);
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = float(i);
            const std::vector<float> before = block;
            testing::internal::CaptureStdout();
            s.oneD(in.data(), out.data(), direction);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), kBadDirection);
            EXPECT_EQ(out, std::vector<float>(s.n, 5.0f));
            testing::internal::CaptureStdout();
            s.twoD(block.data(), direction);
            // The 2-D transform runs n row steps and n column steps, and each reports: 16 messages
            // for n = 8.
            EXPECT_EQ(testing::internal::GetCapturedStdout(), repeated(kBadDirection, 2 * s.n));
            EXPECT_EQ(block, before);
        }
}
