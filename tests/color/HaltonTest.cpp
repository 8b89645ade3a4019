/*
 * Checks the Halton generators and their helpers against digit reversals worked by hand.
 * haltonPoint writes floats into buffers of the caller, with the scale and digit work arrays
 * holding one entry per dimension; the new... calls return double arrays that the tests take over
 * in unique_ptr<double[]>. Once newHaltonPoint has been compared with the fractions, it serves as
 * the reference for sequences and for given bases. Error paths are run inside test::captureStderr,
 * so the exception and the printed text can both be checked.
 */
#include <gtest/gtest.h>

#include "color/Halton.h"

#include <climits>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/TestUtil.h"

using namespace vusk;

TEST(HaltonTest, PointsAreRadicalInversesInPrimeBases) {
    struct Case {
        int index;
        float expected[3];
    };
    // 5 = 101 in base 2, 12 in base 3, 10 in base 5; 11 = 1011, 102, 21.
    const Case cases[] = {{0, {0.0f, 0.0f, 0.0f}},
                          {1, {0.5f, 1.0f / 3, 0.2f}},
                          {2, {0.25f, 2.0f / 3, 0.4f}},
                          {5, {0.625f, 2.0f / 3 + 1.0f / 9, 0.04f}},
                          {11, {0.8125f, 2.0f / 3 + 1.0f / 27, 0.2f + 0.08f}}};
    // Index 11 traced in base 5: the digits 21 are mirrored behind the point as 0.12, which is 1/5
    // + 2/25 = 0.28. The output starts at -1, a value no coordinate can have, so an entry left
    // unwritten shows.
    for (const Case& c : cases) {
        float inverseBases[3], out[3] = {-1, -1, -1};
        int digits[3];
        haltonPoint(c.index, 3, inverseBases, digits, out);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(out[j], c.expected[j], 1e-6f) << "index " << c.index << " dim " << j;
    }
}

TEST(HaltonTest, TwoDimensionalPointsStayInsideTheUnitSquareAndDiffer) {
    float inverseBases[2], prev[2] = {-1, -1};
    int digits[2];
    // Index 0 is the origin and would fail the checks for greater than 0, so the walk starts at 1.
    // The initial prev of -1 can't equal a first point.
    for (int i = 1; i < 200; ++i) {
        float p[2];
        haltonPoint(i, 2, inverseBases, digits, p);
        EXPECT_GT(p[0], 0.0f);
        EXPECT_LT(p[0], 1.0f);
        EXPECT_GT(p[1], 0.0f);
        EXPECT_LT(p[1], 1.0f);
        EXPECT_FALSE(p[0] == prev[0] && p[1] == prev[1]);
        prev[0] = p[0];
        prev[1] = p[1];
    }
}

TEST(HaltonTest, FirstTwentyTwoDimensionalPoints) {
    // (numerator / denominator) in base 2, then in base 3.
    const int expected[20][4] = {{0, 1, 0, 1},    {1, 2, 1, 3},     {1, 4, 2, 3},    {3, 4, 1, 9},
                                 {1, 8, 4, 9},    {5, 8, 7, 9},     {3, 8, 2, 9},    {7, 8, 5, 9},
                                 {1, 16, 8, 9},   {9, 16, 1, 27},   {5, 16, 10, 27}, {13, 16, 19, 27},
                                 {3, 16, 4, 27},  {11, 16, 13, 27}, {7, 16, 22, 27}, {15, 16, 7, 27},
                                 {1, 32, 16, 27}, {17, 32, 25, 27}, {9, 32, 2, 27},  {25, 32, 11, 27}};
    // The row number is the index. Row 6, for example, is 110 in base 2, mirrored to 0.011 = 3/8,
    // and 20 in base 3, mirrored to 0.02 = 2/9. The float and the double generator are held to the
    // same fractions, each with a tolerance that suits its precision.
    for (int i = 0; i < 20; ++i) {
        float inverseBases[2], out[2];
        int digits[2];
        haltonPoint(i, 2, inverseBases, digits, out);
        EXPECT_NEAR(out[0], float(expected[i][0]) / expected[i][1], 1e-6f) << i;
        EXPECT_NEAR(out[1], float(expected[i][2]) / expected[i][3], 1e-6f) << i;
        std::unique_ptr<double[]> p(newHaltonPoint(i, 2));
        EXPECT_NEAR(p[0], double(expected[i][0]) / expected[i][1], 1e-12) << i;
        EXPECT_NEAR(p[1], double(expected[i][2]) / expected[i][3], 1e-12) << i;
    }
}

TEST(HaltonTest, NegativeIndexGivesZerosAndAnOversizedDimensionThrowsBeforeWriting) {
    float inverseBases[3], out[3] = {-1, -1, -1};
    int digits[3];
    haltonPoint(-7, 3, inverseBases, digits, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    std::unique_ptr<double[]> p(newHaltonPoint(-7, 3));
    for (int j = 0; j < 3; ++j) EXPECT_EQ(p[j], 0.0);

    // One dimension more than the 1600 primes of the table. The buffers really have 1601 entries,
    // and the -1 fill lets the last loop prove that nothing was written before the throw.
    std::vector<float> big(1601, -1.0f), scales(1601);
    std::vector<int> bigDigits(1601);
    const std::string err = test::captureStderr([&] {
        EXPECT_THROW(haltonPoint(5, 1601, scales.data(), bigDigits.data(), big.data()), std::invalid_argument);
    });
    EXPECT_NE(err.find("PRIME - Fatal error!"), std::string::npos) << err;
    // ASSERT stops at the first changed entry instead of reporting up to 1601 of them.
    for (float v : big) ASSERT_EQ(v, -1.0f);
}

TEST(HaltonTest, PrimeTableAndItsLimits) {
    struct Case {
        int n, expected;
    };
    // Counting starts at 1, so prime(1) is 2. Two arguments are special: -1 asks for the size of
    // the table and 0 gives 1.
    for (const Case& c : {Case{-1, 1600}, Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{100, 541}, Case{1600, 13499}})
        EXPECT_EQ(prime(c.n), c.expected) << c.n;
    for (int n : {1601, -2, INT_MIN}) {
        std::string what;
        // The exception is caught inside the lambda, so the capture ends normally and what
        // outlives it for the comparison with the printed text.
        const std::string err = test::captureStderr([&] {
            try {
                prime(n);
            } catch (const std::invalid_argument& e) {
                what = e.what();
            }
        });
        const std::string message =
            "\nPRIME - Fatal error!\n  Unexpected input value of n = " + std::to_string(n) + "\n";
        EXPECT_EQ(what, message);
        EXPECT_EQ(err, message);
    }
}

TEST(HaltonTest, SequencesWalkTowardTheLastIndex) {
    struct Case {
        int first, last;
        std::vector<int> indices;
    };
    // A first index above the last one walks downwards, equal ones give a single point, and both
    // ends are included.
    for (const Case& c : {Case{3, 1, {3, 2, 1}}, Case{4, 4, {4}}, Case{0, 3, {0, 1, 2, 3}}}) {
        std::unique_ptr<double[]> seq(newHaltonSequence(c.first, c.last, 2));
        for (std::size_t k = 0; k < c.indices.size(); ++k) {
            std::unique_ptr<double[]> p(newHaltonPoint(c.indices[k], 2));
            // Points lie one after the other, two doubles each, so point k starts at 2 * k. The
            // comparison is exact: a sequence must give the very doubles of the single point
            // calls.
            EXPECT_EQ(seq[2 * k], p[0]) << c.first << ".." << c.last << " point " << k;
            EXPECT_EQ(seq[2 * k + 1], p[1]) << c.first << ".." << c.last << " point " << k;
        }
    }
}

TEST(HaltonTest, PointsInGivenBases) {
    const int primes[3] = {2, 3, 5};
    std::unique_ptr<double[]> p(newHaltonPointWithBases(11, 3, primes));
    std::unique_ptr<double[]> q(newHaltonPoint(11, 3));
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(p[j], q[j], 1e-15) << j;
    // 11 = 23 in base 4, 1011 in base 2; bases below 2 leave their coordinate at 0.
    const int odd[5] = {4, 1, 0, -3, 2};
    // Base 4 traced: 11 = 23, mirrored to 0.32, is 3/4 + 2/16 = 0.875. The valid base after the
    // bad ones shows that a bad base doesn't end the loop over the dimensions.
    std::unique_ptr<double[]> r(newHaltonPointWithBases(11, 5, odd));
    const double expected[5] = {3.0 / 4 + 2.0 / 16, 0, 0, 0, 0.8125};
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(r[j], expected[j], 1e-15) << j;
}

TEST(HaltonTest, InverseReadsTheBaseTwoCoordinateAndChecksAll) {
    const double a[2] = {0.75, 0.5}, b[2] = {0.0, 0.9}, c[1] = {0.8125};
    // 0.75 is 0.11 in base 2, which mirrors to 3; 0.8125 is 0.1101, which mirrors to 1011 = 11.
    // The second coordinate has no say in the result: index 3 would have 1/9 there, not 0.5.
    EXPECT_EQ(haltonInverse(a, 2), 3);
    EXPECT_EQ(haltonInverse(b, 2), 0);
    EXPECT_EQ(haltonInverse(c, 1), 11);
    const std::string message = "\nHALTON_INVERSE - Fatal error\n  0 <= R < 1.0 is required.\n";
    // The faults sit in either coordinate, so a check of the first alone would not do. NaN
    // compares false with everything, so a test for r < 0 or r >= 1 would let it pass.
    const double bad[][2] = {{0.5, 1.0}, {-0.25, 0.5}, {0.5, std::nan("")}};
    for (const auto& r : bad) {
        const std::string err =
            test::captureStderr([&] { EXPECT_THROW(haltonInverse(r, 2), std::invalid_argument) << r[0]; });
        EXPECT_EQ(err, message);
    }
}

TEST(HaltonTest, FloatingRemainderTakesTheSignOfTheDividend) {
    struct Case {
        double x, y, expected;
    };
    // The quotient is cut towards zero: 5.5 mod -2 is 5.5 - (-2)(-2) = 1.5, and the sign of the
    // divisor has no effect.
    for (const Case& c : {Case{5.5, 1.0, 0.5}, Case{-5.5, 1.0, -0.5}, Case{5.5, -2.0, 1.5}, Case{-5.5, -2.0, -1.5},
                          Case{3.0, 1.5, 0.0}, Case{0.0, 2.0, 0.0}})
        EXPECT_DOUBLE_EQ(r8Mod(c.x, c.y), c.expected) << c.x << " mod " << c.y;
    for (double y : {0.0, std::nan("")}) {
        std::string what;
        const std::string err = test::captureStderr([&] {
            try {
                r8Mod(1.0, y);
            } catch (const std::invalid_argument& e) {
                what = e.what();
            }
        });
        // rfind with position 0 only matches at the start, so this is a prefix test that leaves
        // the printed form of Y open.
        EXPECT_EQ(err.rfind("\nR8_MOD - Fatal error!\n  R8_MOD ( X, Y ) called with Y = ", 0), 0u) << err;
        EXPECT_EQ(what, err);
    }
}

TEST(HaltonTest, SumWrapsInThirtyTwoBits) {
    const int a[3] = {INT_MAX, 1, 5};
    // INT_MAX + 1 wraps to INT_MIN, then 5 is added. The expected value is written so that it
    // doesn't overflow itself.
    EXPECT_EQ(sumInts(3, a), INT_MIN + 5);
    EXPECT_EQ(sumInts(0, a), 0);
    EXPECT_EQ(sumInts(-2, a), 0);
}

TEST(HaltonTest, MatrixPrintsInGroupsOfFiveColumns) {
    // Element (r, c) = 10 c + r, stored column by column.
    double a[21];
    for (int c = 0; c < 7; ++c)
        for (int r = 0; r < 3; ++r) a[r + 3 * c] = 10 * c + r;
    // Seven columns give one group of five and one of two, each with its own header. Spaces at the
    // line ends are part of the expected text.
    testing::internal::CaptureStdout();
    printMatrix(3, 7, a);
    const std::string text = testing::internal::GetCapturedStdout();
    const std::string expected =
        "\n  Col:          0             1             2             3             4       \n  Row\n\n"
        "    0:            0            10            20            30            40  \n"
        "    1:            1            11            21            31            41  \n"
        "    2:            2            12            22            32            42  \n"
        "\n  Col:          5             6       \n  Row\n\n"
        "    0:           50            60  \n"
        "    1:           51            61  \n"
        "    2:           52            62  \n";
    EXPECT_EQ(text, expected);

    testing::internal::CaptureStdout();
    // With no rows or no columns not even a header is printed.
    printMatrix(0, 7, a);
    printMatrixPart(3, 0, a, 1, 1, 3, 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    // Bounds are given from 1 but printed from 0: rows 2 to 9 of column 6 are cut to the 3 rows
    // there are and appear as rows 1 and 2 of column 5.
    printMatrixPart(3, 7, a, 2, 6, 9, 6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n  Col:          5       \n  Row\n\n    1:           51  \n    2:           52  \n");
}
