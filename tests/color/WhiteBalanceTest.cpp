#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <limits>

#include "color/TemperatureTint.h"
#include "color/WhiteBalance.h"

namespace vusk {
namespace {

TEST(TemperatureTint, D65IsAbout6504KelvinSlightlyGreen) {
    float t = 0, tint = 0;
    xyToTemperatureTint(0.31271f, 0.32902f, &t, &tint);
    EXPECT_NEAR(t, 6504.0f, 5.0f);
    // D65 lies a little above the Planckian locus, on the green side.
    EXPECT_GT(tint, 0.0f);
    EXPECT_LT(tint, 15.0f);
}

TEST(TemperatureTint, PlanckianPointsHaveNoTint) {
    // Krystek's fit of the locus agrees with the tabulated lines to a
    // fraction of a tint unit and a few kelvin.
    for (float t : {2500.0f, 3200.0f, 4000.0f, 5000.0f, 6500.0f, 9000.0f, 15000.0f}) {
        float u, v;
        blackbodyUv(t, &u, &v);
        const float d = u - 4.0f * v + 2.0f;
        float tt, tint;
        xyToTemperatureTint(1.5f * u / d, v / d, &tt, &tint);
        EXPECT_NEAR(1.0e6f / tt, 1.0e6f / t, 0.5f) << t;  // within half a mired
        EXPECT_NEAR(tint, 0.0f, 1.0f) << t;
    }
}

TEST(TemperatureTint, RoundTripOverTheWorkingRange) {
    double worstT = 0, worstTint = 0;
    for (float t = 2000.0f; t <= 25000.0f; t *= 1.05f) {
        for (float tint = -100.0f; tint <= 100.0f; tint += 12.5f) {
            float x, y, t2, tint2;
            temperatureTintToXy(t, tint, &x, &y);
            xyToTemperatureTint(x, y, &t2, &tint2);
            worstT = std::max(worstT, std::fabs(double(t2) - t));
            worstTint = std::max(worstTint, std::fabs(double(tint2) - tint));
        }
    }
    EXPECT_LT(worstT, 0.5);
    EXPECT_LT(worstTint, 0.05);
}

TEST(TemperatureTint, TintSignAndTemperatureOrder) {
    float x0, y0, xg, yg, xw, yw;
    temperatureTintToXy(5000.0f, 0.0f, &x0, &y0);
    temperatureTintToXy(5000.0f, 50.0f, &xg, &yg);
    // A positive tint is a greener white: higher y at nearly the same x.
    EXPECT_GT(yg, y0);
    temperatureTintToXy(3000.0f, 0.0f, &xw, &yw);
    EXPECT_GT(xw, x0);  // warmer is redder
}

TEST(TemperatureTint, ChromaticityHelpers) {
    float X, Y, Z, x, y;
    xyToXyz(0.3457f, 0.3585f, &X, &Y, &Z);
    EXPECT_NEAR(X, 0.9643f, 1e-3f);
    EXPECT_EQ(Y, 1.0f);
    EXPECT_NEAR(Z, 0.8251f, 1e-3f);
    xyzToXy(X, Y, Z, &x, &y);
    EXPECT_NEAR(x, 0.3457f, 1e-6f);
    EXPECT_NEAR(y, 0.3585f, 1e-6f);
    // Outside the triangle the point is pulled back inside it.
    xyToXyz(0.8f, 0.5f, &X, &Y, &Z);
    EXPECT_TRUE(std::isfinite(X) && std::isfinite(Z));
    EXPECT_GE(Z, 0.0f);

    ASSERT_TRUE(blackbodyXy(6500.0f, &x, &y));
    EXPECT_NEAR(x, 0.3135f, 2e-3f);
    EXPECT_NEAR(y, 0.3237f, 2e-3f);
    ASSERT_TRUE(blackbodyXyz(6500.0f, &X, &Y, &Z));
    EXPECT_EQ(Y, 1.0f);
}

TEST(WhiteBalanceGains, EqualWhitesGiveUnitGains) {
    for (auto [t, tint] : {std::pair{6500.0f, 0.0f}, {3000.0f, 20.0f}, {12000.0f, -40.0f}}) {
        float l, m, s;
        whiteBalanceCat02Gains(t, tint, t, tint, &l, &m, &s);
        EXPECT_FLOAT_EQ(l, 1.0f);
        EXPECT_FLOAT_EQ(m, 1.0f);
        EXPECT_FLOAT_EQ(s, 1.0f);
    }
}

TEST(WhiteBalanceGains, WarmingACoolWhiteLowersBlueCones) {
    float l, m, s;
    whiteBalanceCat02Gains(10000.0f, 0.0f, 6500.0f, 0.0f, &l, &m, &s);
    EXPECT_LT(s, 1.0f);
    EXPECT_GT(l, s);
}

TEST(WhiteBalanceGains, ClampedToTheirBounds) {
    // A white far outside the locus drives responses to 0: a zero source
    // response gives the upper bound, 0 over 0 the lower one.
    float l, m, s;
    whiteBalanceCat02Gains(6500.0f, 2.0e5f, 6500.0f, 0.0f, &l, &m, &s);
    for (float g : {l, m, s}) {
        EXPECT_GE(g, kMinWhiteBalanceGain);
        EXPECT_LE(g, kMaxWhiteBalanceGain);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    whiteBalanceCat02Gains(nan, 0.0f, 6500.0f, 0.0f, &l, &m, &s);
    EXPECT_EQ(l, kMaxWhiteBalanceGain);
    EXPECT_EQ(m, kMaxWhiteBalanceGain);
    EXPECT_EQ(s, kMaxWhiteBalanceGain);
    whiteBalanceCat02Gains(nan, 0.0f, nan, 0.0f, &l, &m, &s);
    EXPECT_EQ(l, kMinWhiteBalanceGain);
    EXPECT_EQ(m, kMinWhiteBalanceGain);
    EXPECT_EQ(s, kMinWhiteBalanceGain);
    whiteBalanceCat02GainsForWhite(6500.0f, 0.0f, &l, &m, &s);
    EXPECT_GT(l, 0.1f);
    EXPECT_LT(s, 10.0f);
}

TEST(WhiteBalanceApply, UnitGainsKeepThePixel) {
    // (Colours saturated enough to have a negative cone response are lifted
    // to 0 there, so only colours inside the cone gamut come back unchanged.)
    for (auto p : {std::array{0.2f, 0.5f, 0.8f}, std::array{1.0f, 1.0f, 1.0f}, std::array{0.0f, 0.0f, 0.0f},
                   std::array{0.7f, 0.4f, 0.3f}}) {
        float r = p[0], g = p[1], b = p[2];
        applyWhiteBalanceCat02(&r, &g, &b, 1.0f, 1.0f, 1.0f);
        EXPECT_NEAR(r, p[0], 1e-4f);
        EXPECT_NEAR(g, p[1], 1e-4f);
        EXPECT_NEAR(b, p[2], 1e-4f);
    }
}

TEST(NeutralSearch, NeutralPixelGivesTheReferenceWhite) {
    // A grey is grey under the reference white itself.
    float t, tint;
    getTemperatureTintForPixel(0.5f, 0.5f, 0.5f, 5500.0f, 0.0f, &t, &tint);
    EXPECT_NEAR(t, 5500.0f, 2.0f);
    EXPECT_NEAR(tint, 0.0f, 0.5f);
    // The temperature is searched at tint 0 and the tint afterwards, in one
    // pass, so a tinted reference white is found only roughly.
    getTemperatureTintForPixel(0.5f, 0.5f, 0.5f, 5500.0f, 10.0f, &t, &tint);
    EXPECT_NEAR(t, 5500.0f, 250.0f);
    EXPECT_NEAR(tint, 10.0f, 6.0f);
    EXPECT_GT(tint, 0.0f);
}

TEST(NeutralSearch, FindsTheCastOfATintedPixel) {
    // Render a grey lit by 3500 K as seen at 6500 K: the picker must answer 3500 K.
    float r = 0.5f, g = 0.5f, b = 0.5f, l, m, s;
    whiteBalanceCat02Gains(6500.0f, 0.0f, 3500.0f, 0.0f, &l, &m, &s);
    applyWhiteBalanceCat02(&r, &g, &b, l, m, s);
    ASSERT_GT(r, b);
    float t, tint;
    getTemperatureTintForPixel(r, g, b, 6500.0f, 0.0f, &t, &tint);
    EXPECT_NEAR(t, 3500.0f, 50.0f);
    EXPECT_NEAR(tint, 0.0f, 1.0f);
}

TEST(NeutralSearch, ColourFunctionRulesAndBounds) {
    int calls = 0;
    float t, tint;
    // Equal errors everywhere: the first tint candidate wins; the bisection
    // keeps moving up and ends within 1 K of the top.
    getTemperatureTintForColorFunction(0.2f, 0.4f, 0.6f, &t, &tint,
                                       [&](float&, float&, float&, float, float) { ++calls; });
    EXPECT_EQ(calls, 30 + 400);
    EXPECT_EQ(tint, -100.0f);
    EXPECT_GT(t, 24999.0f);
    EXPECT_LE(t, 25000.0f);

    // Undefined errors: no candidate is better than the start.
    getTemperatureTintForColorFunction(0.2f, 0.4f, 0.6f, &t, &tint, [](float& r, float&, float&, float, float) {
        r = std::numeric_limits<float>::quiet_NaN();
    });
    EXPECT_EQ(tint, 0.0f);
    EXPECT_GE(t, 2000.0f);
    EXPECT_LT(t, 2001.0f);

    // The pixel is loaded into the references before every call, and the
    // error is minimal where the function returns grey.
    getTemperatureTintForColorFunction(0.2f, 0.4f, 0.6f, &t, &tint,
                                       [](float& r, float& g, float& b, float temperature, float ti) {
                                           EXPECT_EQ(r, 0.2f);
                                           EXPECT_EQ(g, 0.4f);
                                           const float d = (temperature - 7000.0f) / 1000.0f + (ti - 20.0f) / 10.0f;
                                           r = 0.5f + d;
                                           g = 0.5f;
                                           b = 0.5f - d;
                                       });
    // At tint 0 the function is grey at 9000 K; at 9000 K it is grey at tint 0.
    EXPECT_NEAR(t, 9000.0f, 1.0f);
    EXPECT_NEAR(tint, 20.0f + (7000.0f - t) / 100.0f, 0.5f);
    EXPECT_EQ(mapWhiteBalanceParameter(5000.0f, 0), 5000.0f);
}

}  // namespace
}  // namespace vusk
