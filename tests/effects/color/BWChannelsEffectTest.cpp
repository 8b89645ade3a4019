/*
 * Tests the black and white conversion both as a bare rule and as an effect. The rule,
 * bwChannelsPixel, takes seven lightness and seven saturation factors laid out by hue. The effect
 * is run by processDirect and reaches that rule through a table. Its expected values are computed
 * with the same rule from factors written by hand, which ties the slider scales to the factors.
 */
#include "effects/color/BWChannelsEffect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ColorTableRun.h"
#include "effects/EffectTestImages.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// The input runs from -0.2 to 1.4, so the channels must also agree for values outside the 0 to 1
// range.
TEST(BWChannelsEffect, DefaultsGiveGreys) {
    BWChannelsEffect e;
    EXPECT_TRUE(e.isNeedProcessing());
    const auto in = makeRandomImage(16, 8, 7, -0.2f, 1.4f);
    const auto out = processDirect(e, in);
    for (unsigned long long i = 0; i < out->area(); ++i) {
        const PixelRGB<float> p = out->data()[i];
        EXPECT_NEAR(p.r, p.g, 2e-5f) << i;
        EXPECT_NEAR(p.g, p.b, 2e-5f) << i;
    }
}

TEST(BWChannelsEffect, HeadroomGoesThroughTheTableToo) {
    // 1, 0.5 and 0 are grid points, so the table holds the rule's own values there.
    BWChannelsEffect e;
    findParameter(e.parameters(), "sRed")->setValue(80.0f);
    findParameter(e.parameters(), "lBlue")->setValue(-40.0f);
    // lBlue at -40 turns entry 4 into 1 - 0.4 * 1.8 = 0.28, and sRed at 80 becomes 80 / 50 = 1.6.
    // Red sits in entries 0 and 6, the two ends of the hue circle, so both need the same value.
    const BWHueFactors L = {1, 1, 1, 1, 1.0f - 0.4f * 1.8f, 1, 1};
    const BWHueFactors S = {1.6f, 0, 0, 0, 0, 0, 1.6f};
    struct Case {
        PixelRGB<float> in, lookedUp, excess;
    };
    const Case cases[] = {
        {{1.5f, 0.5f, 0.5f}, {1.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.0f}},
        {{2.5f, 0.5f, -0.5f}, {1.0f, 0.5f, 0.0f}, {1.0f, 0.0f, 0.0f}},  // above 2 counts as 2, below 0 as 0
        {{0.25f, 0.5f, 1.0f}, {0.25f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.0f}},
    };
    std::vector<PixelRGB<float>> pixels;
    for (const Case& c : cases) pixels.push_back(c.in);
    const auto out = processDirect(e, rowImage(pixels));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The output is the sum of two lookups: red 1.5 contributes the rule's result for 1.0 plus
        // its result for the remaining 0.5.
        const PixelRGB<float> a = bwChannelsPixel(L, S, cases[i].lookedUp);
        const PixelRGB<float> b = bwChannelsPixel(L, S, cases[i].excess);
        EXPECT_NEAR(out->data()[i].r, a.r + b.r, 1e-5f) << i;
        EXPECT_NEAR(out->data()[i].g, a.g + b.g, 1e-5f) << i;
        EXPECT_NEAR(out->data()[i].b, a.b + b.b, 1e-5f) << i;
    }
}

TEST(BWChannelsEffect, RuleKeepsColourAtMidSaturationAndLightnessOnlyMovesMidTones) {
    const BWHueFactors one = {1, 1, 1, 1, 1, 1, 1};
    const BWHueFactors zero = {0, 0, 0, 0, 0, 0, 0};
    // All saturations at 1 and lightness at 1: close to the input.
    for (const PixelRGB<float> c :
         {PixelRGB<float>(0.7f, 0.3f, 0.2f), PixelRGB<float>(0.1f, 0.5f, 0.9f), PixelRGB<float>(0.4f, 0.4f, 0.4f)}) {
        const PixelRGB<float> p = bwChannelsPixel(one, one, c);
        EXPECT_NEAR(p.r, c.r, 2e-3f);
        EXPECT_NEAR(p.g, c.g, 2e-3f);
        EXPECT_NEAR(p.b, c.b, 2e-3f);
    }
    // Dark red darkens a saturated mid-tone red but leaves grey, black and white.
    BWHueFactors darkRed = one;
    darkRed[0] = darkRed[6] = -0.8f;
    const auto grey = [](PixelRGB<float> p) { return p.r; };
    const PixelRGB<float> red(0.8f, 0.2f, 0.2f);
    EXPECT_LT(grey(bwChannelsPixel(darkRed, zero, red)), grey(bwChannelsPixel(one, zero, red)) - 0.02f);
    for (float v : {0.0f, 0.5f, 1.0f}) {
        const PixelRGB<float> g(v, v, v);
        // With no saturation the hue factors must drop out, so both sets give the same grey.
        EXPECT_FLOAT_EQ(grey(bwChannelsPixel(darkRed, zero, g)), grey(bwChannelsPixel(one, zero, g))) << v;
    }
}

}  // namespace
