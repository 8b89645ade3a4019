/*
 * Checks the arithmetic under the develop tone settings: their neutral defaults, an S-shaped
 * contrast curve, and a change of a pixel's luma that carries its colour along. The luminance
 * tests measure chroma as a channel minus the luma, and use developLuma both to choose targets and
 * to read the results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "color/DevelopToneBase.h"

namespace vusk {
namespace {

TEST(DevelopToneSettings, Defaults) {
    const DevelopToneSettings s;
    EXPECT_EQ(s.temperature, 5000.0f);
    EXPECT_EQ(s.tint, 0.0f);
    EXPECT_EQ(s.exposure + s.exposureOffset + s.rawHighlights + s.highlights + s.rawShadows + s.shadows + s.contrast,
              0.0f);
    EXPECT_EQ(s.spareFactor1, 1.0f);
    EXPECT_EQ(s.spareFactor2, 1.0f);
    EXPECT_FALSE(s.spareFlag);
}

TEST(ContrastSCurve, ValueTable) {
    struct Case {
        float x, k, expected;
    };
    // With k = 1 each half is a square: 0.5 * (2 * 0.25)^2 = 0.125, mirrored to 0.875 at 0.75.
    // With k = -1 it is a square root: 0.5 * sqrt(0.5) = 0.35355. Input outside 0 to 1 passes
    // through unchanged.
    for (const Case& c : {Case{0.25f, 1.0f, 0.125f}, Case{0.75f, 1.0f, 0.875f}, Case{0.25f, -1.0f, 0.35355f},
                          Case{1.5f, 1.0f, 1.5f}, Case{-0.5f, 1.0f, -0.5f}, Case{0.5f, 3.0f, 0.5f},
                          Case{0.3f, 0.0f, 0.3f}, Case{0.0f, 2.0f, 0.0f}, Case{1.0f, 2.0f, 1.0f}})
        EXPECT_NEAR(contrastSCurve(c.x, c.k), c.expected, 1e-5f) << c.x << " " << c.k;
}

TEST(SetLuminance, ResultHasTheTargetLumaAndKeepsItsOwn) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> channel(-0.2f, 2.5f), target(-0.5f, 3.0f);
    for (int n = 0; n < 2000; ++n) {
        const PixelRGB<float> p{channel(rng), channel(rng), channel(rng)};
        const float t = target(rng);
        // The tolerance grows with targets beyond 1 in size, as float rounding does.
        EXPECT_NEAR(developLuma(setLuminance(p, t)), t, 2e-5f * std::max(1.0f, std::fabs(t)));
        const PixelRGB<float> same = setLuminance(p, developLuma(p));
        EXPECT_NEAR(same.r, p.r, 1e-4f);
        EXPECT_NEAR(same.g, p.g, 1e-4f);
        EXPECT_NEAR(same.b, p.b, 1e-4f);
    }
}

TEST(SetLuminance, ChromaFollowsDarkeningAndLagsBrightening) {
    const PixelRGB<float> p{0.6f, 0.3f, 0.2f};
    const float y = developLuma(p);
    // Halving the luma halves the chroma offsets.
    const PixelRGB<float> dark = setLuminance(p, y * 0.5f);
    EXPECT_NEAR(dark.r - y * 0.5f, (p.r - y) * 0.5f, 1e-4f);
    // Doubling it grows them by less than twice.
    const PixelRGB<float> bright = setLuminance(p, y * 2.0f);
    EXPECT_GT(bright.r - y * 2.0f, p.r - y);
    EXPECT_LT(bright.r - y * 2.0f, 2.0f * (p.r - y));
}

}  // namespace
}  // namespace vusk
