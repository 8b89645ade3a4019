#include "color/CurveLUT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace vusk;

constexpr std::uint32_t kSteps = 10000;

void expectInUnitRange(const std::vector<float>& table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        ASSERT_TRUE(table[i] >= 0.0f && table[i] <= 1.0f) << "entry " << i << " = " << table[i];
    }
}

TEST(CurveLUT, FewerThanTwoPointsGiveTheIdentity) {
    EXPECT_TRUE(buildCurveLUT({}, kSteps, 1.0f).empty());
    // One point has no spline to sample; it must not read an empty table.
    EXPECT_TRUE(buildCurveLUT({{0.3f, 0.6f}}, kSteps, 1.0f).empty());
    const std::vector<float> identity;
    for (float x : {-0.5f, 0.0f, 0.25f, 1.0f, 1.7f}) EXPECT_EQ(interpolateLUT(identity, x), x);
    EXPECT_EQ(interpolateLUT({0.4f}, 0.9f), 0.9f);
}

TEST(CurveLUT, TwoPointsGiveAStraightLineFlatOutside) {
    const auto m = naturalSplineSecondDerivatives({{2000.0f, 3000.0f}, {8000.0f, 9000.0f}});
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0], 0.0f);
    EXPECT_EQ(m[1], 0.0f);

    const auto table = buildCurveLUT({{0.8f, 0.9f}, {0.2f, 0.3f}}, kSteps, 1.0f);
    ASSERT_EQ(table.size(), kSteps + 1);
    for (std::uint32_t i = 0; i <= kSteps; ++i) {
        const float x = static_cast<float>(i) / kSteps;
        const float want = x <= 0.2f ? 0.3f : (x >= 0.8f ? 0.9f : x + 0.1f);
        // Entries may read the position just below their own: one step of error.
        ASSERT_NEAR(table[i], want, 1.5e-4f) << "entry " << i;
    }
    EXPECT_FLOAT_EQ(table.front(), 0.3f);
    EXPECT_FLOAT_EQ(table.back(), 0.9f);
}

TEST(CurveLUT, ThreePointSplinePassesThroughItsMiddleKnot) {
    const CurveControlPoints points{{0.0f, 0.0f}, {0.5f, 0.7f}, {1.0f, 1.0f}};
    const auto table = buildCurveLUT(points, kSteps, 1.0f);
    ASSERT_EQ(table.size(), kSteps + 1);
    EXPECT_NEAR(table[5000], 0.7f, 1e-4f);
    expectInUnitRange(table);

    // 3 * (1/10000) * 10000 rounds below 3 in single precision.
    const auto spline = sampleNaturalSpline({{0.0f, 0.0f}, {5000.0f, 7000.0f}, {10000.0f, 10000.0f}}, kSteps);
    ASSERT_EQ(spline.size(), kSteps + 2);
    EXPECT_EQ(table[3], spline[2]);
    EXPECT_EQ(spline[5000], 0.7f);

    // Middle row of the system: (1/6 h, 1/3 (2h), 1/6 h | 0.6 - 1.4), ends natural.
    const auto m = naturalSplineSecondDerivatives({{0.0f, 0.0f}, {5000.0f, 7000.0f}, {10000.0f, 10000.0f}});
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], 0.0f);
    EXPECT_NEAR(m[1], -0.8f / (10000.0f / 3.0f), 1e-9f);
    EXPECT_EQ(m[2], 0.0f);
}

TEST(CurveLUT, ControlPointsAreClampedIntoTheUnitSquare) {
    const auto clamped = buildCurveLUT({{0.0f, -0.5f}, {1.5f, 0.5f}}, kSteps, 1.0f);
    const auto plain = buildCurveLUT({{0.0f, 0.0f}, {1.0f, 0.5f}}, kSteps, 1.0f);
    EXPECT_EQ(clamped, plain);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(buildCurveLUT({{nan, nan}, {1.0f, 0.5f}}, kSteps, 1.0f), plain);
}

TEST(CurveLUT, GammaWarpsTheXAxis) {
    // The line y = x laid on the warped axis x^(1/gamma) reads back as x^(1/gamma)
    // at the knots; with two points it stays the straight line in warped space.
    const auto table = buildCurveLUT({{0.0f, 0.0f}, {0.25f, 0.5f}, {1.0f, 1.0f}}, kSteps, 2.0f);
    ASSERT_EQ(table.size(), kSteps + 1);
    // The knot at x = 0.25 moved to 0.5 on the warped axis and keeps y 0.5.
    EXPECT_NEAR(table[2500], 0.5f, 2e-3f);
    expectInUnitRange(table);
}

TEST(CurveLUT, DegenerateInputsStayInsideTheTable) {
    // Two points on one x make the system singular: the cells become 0 or 1, never NaN.
    expectInUnitRange(buildCurveLUT({{0.0f, 0.0f}, {0.5f, 0.2f}, {0.5f, 0.8f}, {1.0f, 1.0f}}, kSteps, 1.0f));
    // A gamma outside its contract (0, negative, NaN) must not index off the spline table.
    for (float gamma : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(), 1e-6f}) {
        const auto table = buildCurveLUT({{0.0f, 0.1f}, {0.6f, 0.5f}, {1.0f, 0.9f}}, kSteps, gamma);
        ASSERT_EQ(table.size(), kSteps + 1) << "gamma " << gamma;
        expectInUnitRange(table);
    }
}

TEST(CurveLUT, InterpolateClampsAndHitsTheEnds) {
    const std::vector<float> table{0.2f, 0.4f, 1.0f};
    EXPECT_EQ(interpolateLUT(table, 1.0f), 1.0f);
    EXPECT_EQ(interpolateLUT(table, 3.0f), 1.0f);
    EXPECT_EQ(interpolateLUT(table, -1.0f), 0.2f);
    EXPECT_EQ(interpolateLUT(table, std::numeric_limits<float>::quiet_NaN()), 0.2f);
    EXPECT_FLOAT_EQ(interpolateLUT(table, 0.25f), 0.3f);
    EXPECT_FLOAT_EQ(interpolateLUT(table, 0.75f), 0.7f);
}

}  // namespace
