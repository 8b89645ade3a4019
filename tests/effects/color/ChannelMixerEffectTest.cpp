/*
 * Tests the channel mixer, whose weights act on sRGB values although the images hold another
 * working space. The effect test sets sliders by name, runs a random image, and converts input and
 * output to sRGB before comparing them with a formula written for each case. The clamping test
 * calls mixChannels directly, with no table or colour transform between.
 */
#include "effects/color/ChannelMixerEffect.h"

#include <gtest/gtest.h>

#include "ColorTableRun.h"
#include "color/ColorTransform.h"
#include "effects/EffectTestImages.h"

namespace {

using namespace vusk;
using namespace vusk::test;

TEST(ChannelMixerEffect, DefaultsNeedNoProcessing) { EXPECT_FALSE(ChannelMixerEffect().isNeedProcessing()); }

TEST(ChannelMixerEffect, MixesInSrgb) {
    PixelColorTransform toSrgb(createTolvaToSrgbTransform());
    ASSERT_TRUE(toSrgb.valid());
    struct Case {
        std::vector<std::pair<const char*, float>> values;
        // Expected sRGB output from the sRGB input s.
        PixelRGB<float> (*want)(PixelRGB<float> s);
    };
    // Sliders are percentages, and those not listed keep their defaults. With BBlue 50 and
    // BConstant 20, an sRGB blue of 0.6 becomes 0.5 * 0.6 + 0.2 = 0.5.
    const Case cases[] = {
        {{{"RRed", 0}, {"RConstant", 200}}, [](PixelRGB<float> s) { return PixelRGB<float>(1.0f, s.g, s.b); }},
        {{{"RRed", 0}, {"RGreen", 100}, {"GGreen", 0}, {"GRed", 100}},
         [](PixelRGB<float> s) { return PixelRGB<float>(s.g, s.r, s.b); }},
        {{{"BBlue", 50}, {"BConstant", 20}},
         [](PixelRGB<float> s) { return PixelRGB<float>(s.r, s.g, 0.5f * s.b + 0.2f); }},
    };
    const auto in = makeRandomImage(16, 8, 3, 0.2f, 0.8f);
    for (const Case& c : cases) {
        ChannelMixerEffect e;
        for (const auto& [name, v] : c.values) findParameter(e.parameters(), name)->setValue(v);
        const auto out = processDirect(e, in);
        for (unsigned long long i = 0; i < in->area(); ++i) {
            const PixelRGB<float> s = toSrgb(in->data()[i]);
            const PixelRGB<float> want = c.want(s);
            const PixelRGB<float> got = toSrgb(out->data()[i]);
            // Away from the clipping edges of sRGB, where the rule bends and the grid cannot follow.
            const auto inner = [](PixelRGB<float> p) {
                return p.r > 0.1f && p.r < 0.9f && p.g > 0.1f && p.g < 0.9f && p.b > 0.1f && p.b < 0.9f;
            };
            if (!inner(s) || !inner(want)) continue;
            EXPECT_NEAR(got.r, want.r, 1e-2f) << c.values[0].first << " " << i;
            EXPECT_NEAR(got.g, want.g, 1e-2f) << c.values[0].first << " " << i;
            EXPECT_NEAR(got.b, want.b, 1e-2f) << c.values[0].first << " " << i;
        }
    }
}

TEST(ChannelMixerEffect, MixClampsEachChannel) {
    // Each output channel owns four entries: its weights for red, green and blue, then its
    // constant. Red sums to 0.6 + 0.5 + 0.4 = 1.5 and is cut to 1; green is -0.6 and blue 0.4 - 2
    // = -1.6, both raised to 0.
    ChannelMix m = {1, 1, 1, 0, -1, 0, 0, 0, 0, 0, 1, -2};
    EXPECT_EQ(mixChannels(m, {0.6f, 0.5f, 0.4f}), PixelRGB<float>(1.0f, 0.0f, 0.0f));
}

}  // namespace
