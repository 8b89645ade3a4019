/*
 * Tests that the colour contrast effect alters saturation while leaving hue and value alone. The
 * effect comes from the factory, is run on small images, and its output is compared with the input
 * in a hue, saturation and value form whose hue counts sectors from 0 up to 6. The conversions
 * used for that measurement have a round-trip test of their own.
 */
#include "effects/color/ColorContrastEffect.h"

#include <gtest/gtest.h>

#include "effects/EffectTestImages.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace {

using namespace vusk;
using namespace vusk::test;

std::shared_ptr<Effect> colorContrast(float value) {
    auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKColorContrastEffect, nullptr);
    // The slider is reached by position, so it must stay the first parameter. An unknown id leaves
    // the pointer null for the caller to check.
    if (effect) effect->parameters()[0].setValue(value);
    return effect;
}

struct Hsv {
    float h, s, v;
};
Hsv hsv(const PixelRGB<float>& p) {
    Hsv out;
    rgbToHsvSector(p.r, p.g, p.b, out.h, out.s, out.v);
    return out;
}

TEST(ColorContrast, KeepsHueAndValueAndChangesOnlySaturation) {
    const auto in = makeRandomImage(16, 8, 5, 0.02f, 1.0f);
    for (float value : {0.0f, 40.0f, 100.0f}) {
        auto effect = colorContrast(value);
        ASSERT_TRUE(effect);
        const auto out = runEffect(*effect, in);
        for (int i = 0; i < 128; ++i) {
            const Hsv a = hsv(in->data()[i]), b = hsv(out->data()[i]);
            EXPECT_NEAR(b.v, a.v, 1e-5f) << value << " pixel " << i;
            // Close to grey the hue hangs on tiny channel differences and means nothing, so it is
            // compared just where both colours have some saturation.
            if (a.s > 1e-3f && b.s > 1e-3f) {
                EXPECT_NEAR(b.h, a.h, 1e-4f) << value << " pixel " << i;
            }
            if (value == 0.0f) {
                EXPECT_NEAR(b.s, a.s, 1e-5f) << i;
            }
        }
    }
}

TEST(ColorContrast, GreyStaysGreyAndBrightColoursGainSaturation) {
    auto effect = colorContrast(100);
    const auto greys = runEffect(*effect, greyRamp(11, 1, 0.0f, 1.0f));
    for (int x = 0; x < 11; ++x) {
        const PixelRGB<float> p = greys->at(x, 0);
        EXPECT_NEAR(p.r, float(x) / 10.0f, 1e-6f);
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.g, p.b);
    }
    // The bright colour has saturation 0.15 / 0.95 = 0.158 and must exceed 1.3 times that, about
    // 0.205. The dark one starts at 0.03 / 0.06 = 0.5 and may not fall to 0.495.
    struct Case {
        PixelRGB<float> in;
        float minimumGain;  // output saturation over input saturation
    } cases[] = {
        {{0.95f, 0.85f, 0.8f}, 1.3f},    // bright: the upper curve pushes away from 1
        {{0.06f, 0.04f, 0.03f}, 0.99f},  // dark: the lower curve has gain 1
    };
    for (const auto& c : cases) {
        const auto out = runEffect(*effect, makeImage(1, 1, c.in));
        EXPECT_GT(hsv(out->data()[0]).s, hsv(c.in).s * c.minimumGain);
        EXPECT_LT(hsv(out->data()[0]).s, 1.0f + 1e-6f);
    }
}

TEST(ColorContrast, SectorConversionsRoundTrip) {
    // The fourth colour has red as its maximum and more blue than green, so its raw hue of -0.5 /
    // 0.6 = -0.83 must wrap to about 5.17.
    const PixelRGB<float> colours[] = {{1, 0, 0},          {0.2f, 0.9f, 0.1f}, {0.1f, 0.3f, 0.8f},
                                       {0.7f, 0.1f, 0.6f}, {0.5f, 0.5f, 0.5f}, {0.9f, 0.8f, 0.1f}};
    for (const auto& c : colours) {
        const Hsv x = hsv(c);
        EXPECT_GE(x.h, 0.0f);
        EXPECT_LT(x.h, 6.0f);
        PixelRGB<float> back;
        hsvSectorToRgb(x.h, x.s, x.v, back.r, back.g, back.b);
        EXPECT_NEAR(back.r, c.r, 1e-6f);
        EXPECT_NEAR(back.g, c.g, 1e-6f);
        EXPECT_NEAR(back.b, c.b, 1e-6f);
    }
}

}  // namespace
