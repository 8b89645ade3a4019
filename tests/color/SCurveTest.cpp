/*
 * Checks an S-shaped tone curve stored as two tables, forward and inverse, and the functions that
 * read them. The first tests build tables into local buffers and compare them with the control
 * points, the exact formula and each other. Later ones use the shared process-wide pair through
 * the lookup and gain functions. In a pair the forward table comes first and the inverse starts
 * kSCurveTableSize entries later.
 */
#include "color/SCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using vusk::kSCurveTableSize;

TEST(SCurve, ForwardPassesThroughTheControlPointsWithinUnitRange) {
    std::vector<float> forward(kSCurveTableSize);
    vusk::fillSCurveTable(forward.data());
    for (float v : forward) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
    EXPECT_NEAR(forward[0], 0.0f, 1e-6f);
    struct Point {
        float x, y;
    };
    // Interior control points (x = k/13, y = m/315), read at the nearest sample.
    const Point points[] = {{3.0f / 13, 13.5f / 315},  {5.0f / 13, 51.0f / 315},  {6.0f / 13, 106.0f / 315},
                            {7.0f / 13, 182.5f / 315}, {9.0f / 13, 295.0f / 315}, {12.0f / 13, 314.0f / 315}};
    for (const Point& p : points) {
        // Entry i stands for x = i / 65535, so 3/13 is read at entry 15123.
        const auto i = static_cast<std::size_t>(std::lround(p.x * 65535.0f));
        EXPECT_NEAR(forward[i], p.y, 2e-4f) << "x = " << p.x;
    }
    EXPECT_NEAR(forward[kSCurveTableSize - 1], 1.0f, 1e-3f);
}

// The first control point lies at a negative x, outside the table's range, and only shapes the
// curve near 0.
TEST(SCurve, EveryEntryIsTheScalarLagrangeFormulaToTheBit) {
    // The degree-16 interpolation through the control points, one float at a
    // time in the formula's own order: the table is filled several entries
    // at once and must not differ from it in any bit.
    const float xs[17] = {-0.07692308f, 0.0f,        0.023076924f, 0.07692308f, 0.15384616f, 0.23076923f,
                          0.30769232f,  0.3846154f,  0.46153846f,  0.53846157f, 0.61538464f, 0.6923077f,
                          0.7692308f,   0.84615386f, 0.9230769f,   0.96153843f, 1.0f};
    const float ys[17] = {-0.0031746032f, 0.0f,        0.0f,        0.004761905f, 0.01904762f, 0.042857144f,
                          0.07936508f,    0.16190477f, 0.33650795f, 0.5793651f,   0.8047619f,  0.93650794f,
                          0.97936505f,    0.9936508f,  0.9968254f,  0.99841267f,  1.0f};
    std::vector<float> forward(kSCurveTableSize);
    vusk::fillSCurveTable(forward.data());
    for (std::size_t i = 0; i < kSCurveTableSize; ++i) {
        // Multiplying by the rounded reciprocal is part of the formula: dividing by 65535 could
        // differ in the last bit and break the exact comparison.
        const float x = static_cast<float>(i) * 1.5259022e-5f;
        float sum = 0.0f;
        for (int a = 0; a < 17; ++a) {
            // Each basis product is 1 at its own control point and 0 at the others. Float
            // multiplication is not associative, so the factors must be taken in this order for
            // the bits to agree.
            float p = 1.0f;
            for (int j = 0; j < 17; ++j)
                if (j != a) p = p * ((x - xs[j]) / (xs[a] - xs[j]));
            sum = sum + p * ys[a];
        }
        // A polynomial is not bounded by its control values between them, so the sum is clamped to
        // 0 to 1.
        const float want = sum >= 0.0f ? (sum < 1.0f ? sum : 1.0f) : 0.0f;
        ASSERT_EQ(forward[i], want) << i;
    }
}

TEST(SCurve, InverseIsNonDecreasingAndUndoesTheForwardTable) {
    std::vector<float> pair(2 * kSCurveTableSize);
    vusk::buildSCurveTables(pair.data());
    const float* forward = pair.data();
    const float* inverse = pair.data() + kSCurveTableSize;
    EXPECT_GE(inverse[0], 0.0f);
    for (std::size_t k = 1; k < kSCurveTableSize; ++k) {
        ASSERT_GE(inverse[k], inverse[k - 1]) << k;
        // The inverse stops one step short of 1, so the value for an input of 1 is 65534/65535.
        ASSERT_LE(inverse[k], 65534.0f / 65535.0f) << k;
    }
    // Where the curve is steep enough to resolve, inverse(forward(x)) is x.
    for (std::size_t i = 20000; i < 45000; i += 1000) {
        const auto k = static_cast<std::size_t>(forward[i] * 65534.0f);
        EXPECT_NEAR(inverse[k], static_cast<float>(i) / 65535.0f, 1e-4f) << i;
    }
}

TEST(SCurve, ProcessWidePairEqualsAFreshBuild) {
    std::vector<float> pair(2 * kSCurveTableSize);
    vusk::buildSCurveTables(pair.data());
    const float* global = vusk::sCurveTables();
    // Repeated calls must return the same address, since callers may keep the pointer.
    ASSERT_EQ(global, vusk::sCurveTables());
    for (std::size_t i = 0; i < pair.size(); ++i) ASSERT_EQ(global[i], pair[i]) << i;
}

TEST(SCurveTest, TableEndsAsTheCurveDefinesThem) {
    const float* forward = vusk::sCurveTables();
    const float* inverse = forward + kSCurveTableSize;
    EXPECT_EQ(forward[0], 0.0f);
    EXPECT_LT(forward[kSCurveTableSize - 1], 1.0f);
    EXPECT_NEAR(forward[kSCurveTableSize - 1], 0.999993f, 2e-6);
    // The inverse does not begin at 0: its first entry is about 0.0267.
    EXPECT_NEAR(inverse[0], 1751.0f / 65535.0f, 2e-5);
    EXPECT_FLOAT_EQ(inverse[kSCurveTableSize - 1], 65534.0f / 65535.0f);
}

TEST(SCurveTest, LookupsAtKnownArguments) {
    struct Case {
        float x, curve, inverse;
    };
    const Case cases[] = {{0.1f, 0.008644f, 0.334691f}, {0.25f, 0.050442f, 0.428611f}, {0.4f, 0.188928f, 0.482856f},
                          {0.5f, 0.454018f, 0.514183f}, {0.6f, 0.765541f, 0.544823f},  {0.75f, 0.973406f, 0.594278f},
                          {0.9f, 0.996297f, 0.663447f}, {1.0f, 0.999993f, 0.999985f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(vusk::applySCurve(c.x), c.curve, 2e-6) << c.x;
        EXPECT_NEAR(vusk::applyInverseSCurve(c.x), c.inverse, 2e-6) << c.x;
    }
    EXPECT_EQ(vusk::applySCurve(-3.0f), vusk::applySCurve(0.0f));
    // NaN is treated like 0, and values outside 0 to 1 read the nearest end of the table.
    EXPECT_EQ(vusk::applySCurve(NAN), vusk::applySCurve(0.0f));
    EXPECT_EQ(vusk::applySCurve(7.0f), vusk::applySCurve(1.0f));
}

TEST(SCurveTest, GainFunctionEdgeCases) {
    // Only the part up to 1 goes through the curve; the remaining 0.5 is added back afterwards.
    EXPECT_NEAR(vusk::applySCurveGain(1.5f, 1.0f, 1.0f, 0.0f), 1.5f, 1e-4);  // the excess passes through
    for (float x : {0.0f, 0.3f, 0.7f, 1.0f}) EXPECT_EQ(vusk::applySCurveGain(x, 0.0f, 0.5f, 0.5f), 0.0f) << x;
    // A negative input reads the table's first entry, like 0.
    EXPECT_NEAR(vusk::applySCurveGain(-1.0f, 1.0f, 1.0f, 0.0f), 0.000015f, 1e-6);
}

}  // namespace

TEST(SCurveGain, IdentityAtGainOneExcessAndFloor) {
    for (int i = 0; i <= 100; ++i) {
        const float x = i * 0.01f;
        // At gain 1 the curve and its inverse should cancel whatever the scale and pivot; the
        // tolerance covers the tables' limited resolution.
        EXPECT_NEAR(vusk::applySCurveGain(x, 1.0f, 0.9f, 0.5f), x, 1e-3f) << "x " << x;
    }
    // The part above 1 bypasses the curve.
    EXPECT_NEAR(vusk::applySCurveGain(1.75f, 1.0f, 0.9f, 0.5f), 1.75f, 1e-3f);
    // Both calls send 1 through the curve, so their difference is just the excess of 0.75, not
    // scaled by the gain.
    EXPECT_NEAR(vusk::applySCurveGain(1.75f, 1.3f, 0.9f, 0.5f) - vusk::applySCurveGain(1.0f, 1.3f, 0.9f, 0.5f), 0.75f,
                1e-6f);
    // Gains move mid-tones the expected way; the result never goes below 0.
    EXPECT_GT(vusk::applySCurveGain(0.4f, 1.18f, 0.9f, 0.5f), 0.42f);
    EXPECT_LT(vusk::applySCurveGain(0.4f, 0.88f, 0.9f, 0.5f), 0.38f);
    EXPECT_EQ(vusk::applySCurveGain(-0.5f, 1.0f, 0.9f, 0.5f), 0.0f);
    EXPECT_EQ(vusk::applySCurveGain(std::nanf(""), 1.0f, 0.9f, 0.5f), 0.0f);
}

TEST(SCurveGain, AnalysisPairGivesTheSameResultsAsTheGlobalOne) {
    // The grid reaches from -0.1 to 1.3, so it covers inputs below the table, within it and above
    // 1. Results must be equal exactly, so a change to one version has to be made in the other
    // too.
    for (float scale : {0.5f, 0.8f, 1.0f, 1.3f})
        for (float pivot : {0.0f, 0.5f, 0.9f})
            for (float gain : {0.0f, 0.7f, 1.0f, 1.0036f, 2.0f})
                for (int i = -10; i <= 130; ++i) {
                    const float x = i * 0.01f;
                    ASSERT_EQ(vusk::analysis::applySCurveGain(x, gain, scale, pivot),
                              vusk::applySCurveGain(x, gain, scale, pivot))
                        << "x " << x << " gain " << gain << " scale " << scale << " pivot " << pivot;
                }
    // The grid holds no NaN, so it is checked separately; comparing with 0 also proves that NaN
    // does not come back out.
    EXPECT_EQ(vusk::analysis::applySCurveGain(std::nanf(""), 1.0f, 0.8f, 0.5f), 0.0f);
}
