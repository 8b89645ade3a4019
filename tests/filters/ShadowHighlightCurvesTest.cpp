/*
 * Tests two tone curves, one for whites and one for blacks, first as scalar functions and then
 * through the image routine that applies both. The scalar test pins end points, identity at amount
 * 0 and a few middle values; the image tests reuse those numbers on grey pixels, where the result
 * must follow the curve. The routine takes the blacks amount before the whites amount, then a
 * level that steers the whites lift and a flag for a saturation fix. Source and destination may be
 * the same buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "filters/ShadowHighlightCurves.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;

// The weights add up to 1, so a grey pixel's luma is its own value.
float luma(const Px& p) { return 0.299f * p.r + 0.587f * p.g + 0.114f * p.b; }

TEST(ShadowHighlightCurves, CurvesFixTheEndsAndBendTheMiddle) {
    for (float a : {-1.0f, -0.4f, 0.0f, 0.6f, 1.0f}) {
        EXPECT_NEAR(whitesCurve(0.0f, a, 0.0f), 0.0f, 1e-6f) << a;
        EXPECT_NEAR(whitesCurve(1.0f, a, 0.0f), 1.0f, 1e-5f) << a;
        EXPECT_NEAR(blacksCurve(0.0f, a), 0.0f, 1e-5f) << a;
        EXPECT_NEAR(blacksCurve(1.0f, a), 1.0f, 1e-6f) << a;
    }
    // Amount 0 is within 1e-5 of the identity for both curves.
    for (float x = 0.0f; x <= 1.0f; x += 0.05f) {
        EXPECT_NEAR(whitesCurve(x, 0.0f, 0.3f), x, 1e-5f) << x;
        EXPECT_NEAR(blacksCurve(x, 0.0f), x, 1e-5f) << x;
    }
    // Whites 1 at t = 0 has mid slope k = 2; t = -1 (a dark image) k = 2.5.
    EXPECT_NEAR(whitesCurve(0.5f, 1.0f, 0.0f), 0.6875f, 1e-5f);
    // At x = 0.5 both results fit 0.5 + 0.1875 * (k - 1): k = 2 gives 0.6875 and k = 2.5 gives
    // 0.78125.
    EXPECT_NEAR(whitesCurve(0.5f, 1.0f, -1.0f), 0.78125f, 1e-5f);
    EXPECT_NEAR(whitesCurve(0.5f, -1.0f, 0.0f), 0.4605843f, 1e-5f);
    // Blacks -1 (k = 3) crushes the dark tones.
    EXPECT_NEAR(blacksCurve(0.2f, -1.0f), 0.0375220f, 1e-5f);
    EXPECT_NEAR(blacksCurve(0.5f, -1.0f), 0.3658399f, 1e-5f);
    // The sign works the same way for both curves: a positive amount brightens, a negative one
    // darkens.
    EXPECT_GT(blacksCurve(0.2f, 1.0f), 0.2f);
    // Out-of-range and undefined arguments are clamped first.
    EXPECT_EQ(whitesCurve(std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f), 0.0f);
    // 3 is clamped to 1, and the curve ends at 1 for any amount.
    EXPECT_NEAR(blacksCurve(3.0f, -1.0f), 1.0f, 1e-6f);
}

TEST(ShadowHighlightCurves, ZeroAmountsKeepPixelsAndValuesAboveOne) {
    const std::vector<Px> src{{0, 0, 0}, {0.2f, 0.5f, 0.9f}, {1, 0, 0}, {0.05f, 0.05f, 0.04f},
                              {2, 2, 2}, {1.5f, 0.8f, 0.3f}};
    std::vector<Px> dst(src.size());
    // The flag is on, but with blacks at 0 it must change nothing. The source includes channels of
    // 1.5 and 2, which have to survive although the curves clamp their own argument.
    applyShadowHighlightCurves(dst.data(), src.data(), 3, 2, 0.0f, 0.0f, 0.3f, true);
    for (std::size_t i = 0; i < src.size(); ++i) {
        // The tolerance grows with the value, so a channel of 2 may be off by 4e-5.
        EXPECT_NEAR(dst[i].r, src[i].r, 2e-5f * std::max(1.0f, src[i].r)) << i;
        EXPECT_NEAR(dst[i].g, src[i].g, 2e-5f * std::max(1.0f, src[i].g)) << i;
        EXPECT_NEAR(dst[i].b, src[i].b, 2e-5f * std::max(1.0f, src[i].b)) << i;
    }
}

TEST(ShadowHighlightCurves, LevelChoosesTheWhitesLift) {
    // A grey pixel follows the whites curve: level 0.44 gives t = 0, a dark
    // level t = -1 and a stronger lift.
    const Px grey{0.5f, 0.5f, 0.5f};
    Px out;
    applyShadowHighlightCurves(&out, &grey, 1, 1, 0.0f, 1.0f, 0.44f, false);
    EXPECT_NEAR(out.r, 0.6875f, 2e-4f);
    // Exact equality: a grey pixel must get the same result in all three channels, with no colour
    // cast from rounding.
    EXPECT_EQ(out.r, out.g);
    EXPECT_EQ(out.g, out.b);
    applyShadowHighlightCurves(&out, &grey, 1, 1, 0.0f, 1.0f, 0.0f, false);
    EXPECT_NEAR(out.r, 0.78125f, 2e-4f);
}

TEST(ShadowHighlightCurves, SaturationFixOnlyWhenBlacksDeepen) {
    const std::vector<Px> src{{0.3f, 0.15f, 0.1f}, {0.2f, 0.2f, 0.2f}, {0.1f, 0.2f, 0.4f}, {0, 0, 0}};
    std::vector<Px> plain(src.size()), fixed(src.size());
    // Blacks lifted: the flag changes nothing.
    applyShadowHighlightCurves(plain.data(), src.data(), 4, 1, 0.5f, 0.2f, 0.5f, false);
    applyShadowHighlightCurves(fixed.data(), src.data(), 4, 1, 0.5f, 0.2f, 0.5f, true);
    // Compared bit for bit, since lifting blacks must give the same result whether the flag is set
    // or not.
    for (std::size_t i = 0; i < src.size(); ++i) EXPECT_EQ(plain[i], fixed[i]) << i;

    // Blacks deepened: colours gain chroma, the grey stays grey, black stays black.
    applyShadowHighlightCurves(plain.data(), src.data(), 4, 1, -0.8f, 0.0f, 0.5f, false);
    applyShadowHighlightCurves(fixed.data(), src.data(), 4, 1, -0.8f, 0.0f, 0.5f, true);
    EXPECT_LT(luma(plain[0]), luma(src[0]));
    // Red is the largest and blue the smallest channel of this pixel, so their difference measures
    // its chroma.
    EXPECT_GT(fixed[0].r - fixed[0].b, plain[0].r - plain[0].b);
    EXPECT_NEAR(fixed[1].r, fixed[1].g, 1e-6f);
    EXPECT_NEAR(fixed[1].g, fixed[1].b, 1e-6f);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(fixed[3], (Px{0, 0, 0}));
}

TEST(ShadowHighlightCurves, InPlaceEqualsSeparateBuffers) {
    std::vector<Px> src(64 * 3);
    // The three periods differ, so channels vary independently. Blue reaches 10 / 7, which puts
    // values above 1 into the comparison as well.
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = {float(i % 17) / 16.0f, float(i % 5) / 4.0f, float(i % 11) / 7.0f};
    std::vector<Px> dst(src.size());
    applyShadowHighlightCurves(dst.data(), src.data(), 64, 3, -0.6f, 0.7f, 0.6f, true);
    std::vector<Px> inPlace = src;
    // Blacks are deepened, whites lifted and the fix is on, so every adjustment runs while source
    // and destination are one buffer. A pixel read after it had been overwritten would break the
    // exact match.
    applyShadowHighlightCurves(inPlace.data(), inPlace.data(), 64, 3, -0.6f, 0.7f, 0.6f, true);
    EXPECT_EQ(inPlace, dst);
}

}  // namespace
}  // namespace vusk
