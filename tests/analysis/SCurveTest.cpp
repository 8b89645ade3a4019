/*
 * Checks an S-shaped curve, its inverse and a gain function against fixed values. sCurveTables
 * returns one array with the forward table first and the inverse right after it. The three apply
 * functions are called directly, also with arguments outside 0 to 1 and with NaN.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/SCurve.h"

using namespace vusk;

TEST(SCurveTest, TablesHaveTheCurvesShape) {
    const float* forward = sCurveTables();
    const float* inverse = forward + kSCurveTableSize;
    EXPECT_EQ(forward[0], 0.0f);
    EXPECT_LT(forward[kSCurveTableSize - 1], 1.0f);
    EXPECT_NEAR(forward[kSCurveTableSize - 1], 0.999993f, 2e-6);
    for (int i = 0; i < kSCurveTableSize; ++i) {
        ASSERT_GE(forward[i], 0.0f);
        ASSERT_LE(forward[i], 1.0f);
    }
    // The forward curve wiggles near its ends; the inverse never goes down.
    for (int k = 1; k < kSCurveTableSize; ++k) ASSERT_GE(inverse[k], inverse[k - 1]) << k;
    // The inverse table starts at about 0.0267, not at 0, so the two curves do not undo each other
    // at the dark end.
    EXPECT_NEAR(inverse[0], 1751.0f / 65535.0f, 2e-5);
    EXPECT_FLOAT_EQ(inverse[kSCurveTableSize - 1], 65534.0f / 65535.0f);
}

TEST(SCurveTest, LookupsAtKnownArguments) {
    struct Case {
        float x, curve, inverse;
    };
    const Case cases[] = {{0.1f, 0.008644f, 0.334691f}, {0.25f, 0.050442f, 0.428611f}, {0.4f, 0.188928f, 0.482856f},
                          {0.5f, 0.454018f, 0.514183f}, {0.6f, 0.765541f, 0.544823f}, {0.75f, 0.973406f, 0.594278f},
                          {0.9f, 0.996297f, 0.663447f}, {1.0f, 0.999993f, 0.999985f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(applySCurve(c.x), c.curve, 2e-6) << c.x;
        EXPECT_NEAR(applyInverseSCurve(c.x), c.inverse, 2e-6) << c.x;
    }
    // Arguments outside 0 to 1 take the value of the nearer end, and NaN takes the value at 0.
    EXPECT_EQ(applySCurve(-3.0f), applySCurve(0.0f));
    EXPECT_EQ(applySCurve(NAN), applySCurve(0.0f));
    EXPECT_EQ(applySCurve(7.0f), applySCurve(1.0f));
}

TEST(SCurveTest, GainFunction) {
    // Gain 1 must hand x back; 2e-3 leaves room for the error of the tables.
    for (float x = 0.0f; x <= 1.0f; x += 0.05f) EXPECT_NEAR(applySCurveGain(x, 1.0f, 0.8f, 0.5f), x, 2e-3) << x;
    EXPECT_NEAR(applySCurveGain(1.5f, 1.0f, 1.0f, 0.0f), 1.5f, 1e-4);  // the excess passes through
    for (float x : {0.0f, 0.3f, 0.7f, 1.0f}) EXPECT_EQ(applySCurveGain(x, 0.0f, 0.5f, 0.5f), 0.0f) << x;
    EXPECT_NEAR(applySCurveGain(-1.0f, 1.0f, 1.0f, 0.0f), 0.000015f, 1e-6);
    EXPECT_EQ(applySCurveGain(NAN, 1.0f, 1.0f, 0.0f), applySCurveGain(0.0f, 1.0f, 1.0f, 0.0f));
    EXPECT_GT(applySCurveGain(0.4f, 2.0f, 0.8f, 0.5f), 0.5f);
    EXPECT_LT(applySCurveGain(0.4f, 0.5f, 0.8f, 0.5f), 0.4f);
}
