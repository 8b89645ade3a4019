/*
 * Tests hue, saturation and lightness changes that depend on the hue of a pixel. Eight values per
 * property, one per colour family, go through makeHueCurves, and channelsPixel applies the
 * resulting curves to one pixel. The tests build inputs from HSI and measure results in HSI, so
 * each property can be checked apart from the others. The last test runs the whole effect instead.
 */
#include "effects/color/ChannelsEffect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ColorTableRun.h"
#include "color/ColorConversions.h"
#include "effects/EffectTestImages.h"

namespace {

using namespace vusk;
using namespace vusk::test;

PixelRGB<float> hsiColour(float h, float s, float i) {
    PixelRGB<float> p;
    hsiToRgb(&p.r, &p.g, &p.b, h, s, i);
    return p;
}

struct Hsi {
    float h, s, i;
};
Hsi hsiOf(const PixelRGB<float>& p) {
    Hsi v;
    rgbToHsi(&v.h, &v.s, &v.i, p.r, p.g, p.b);
    return v;
}

// Sets one family to v and the others to rest; passing the same number twice gives a flat array,
// which is how the neutral curves are made. The family must lie in 0 to 7, as the index is not
// checked.
std::array<float, 8> familyValues(int family, float v, float rest) {
    std::array<float, 8> a;
    a.fill(rest);
    a[family] = v;
    return a;
}

TEST(ChannelsEffect, HueShiftFollowsTheAnchors) {
    constexpr int kGreen = 3;
    const std::array<float, 8> ones = familyValues(0, 1.0f, 1.0f);
    // The arguments are hue, saturation and lightness in that order; 0 is neutral for hue, 1 for
    // the other two.
    const HueCurves curves = makeHueCurves(familyValues(kGreen, 1.0f, 0.0f), ones, ones);
    struct Case {
        float hue, shift;
    };
    // Green itself moves 30 degrees, the point between green and aqua half that, aqua not at all.
    const Case cases[] = {{90.0f, 30.0f}, {141.0f, 15.0f}, {167.0f, 0.0f}, {20.0f, 0.0f}};
    for (const Case& c : cases) {
        const Hsi out = hsiOf(channelsPixel(curves, hsiColour(c.hue, 0.4f, 0.4f)));
        EXPECT_NEAR(out.h, c.hue + c.shift, 0.1f) << c.hue;
        EXPECT_NEAR(out.s, 0.4f, 1e-3f) << c.hue;
    }
}

TEST(ChannelsEffect, SaturationFollowsTheAnchors) {
    const std::array<float, 8> zeros = familyValues(0, 0.0f, 0.0f);
    const std::array<float, 8> ones = familyValues(0, 1.0f, 1.0f);
    const HueCurves curves = makeHueCurves(zeros, familyValues(0, 0.0f, 1.0f), ones);
    struct Case {
        float hue, saturation;
    };
    // The input saturation is 0.5, so 0.25 means a factor of one half. Hue 334 lies on the far
    // side of 0, which checks that the first family's influence wraps round the circle.
    const Case cases[] = {{0.0f, 0.0f}, {30.0f, 0.25f}, {39.0f, 0.5f}, {90.0f, 0.5f}, {334.0f, 0.25f}};
    for (const Case& c : cases)
        EXPECT_NEAR(hsiOf(channelsPixel(curves, hsiColour(c.hue, 0.5f, 0.4f))).s, c.saturation, 0.03f) << c.hue;
}

TEST(ChannelsEffect, LightnessLeavesGreysAndWhite) {
    const std::array<float, 8> zeros = familyValues(0, 0.0f, 0.0f);
    const std::array<float, 8> ones = familyValues(0, 1.0f, 1.0f);
    const HueCurves brighterBlue = makeHueCurves(zeros, ones, familyValues(5, 1.75f, 1.0f));
    const HueCurves plain = makeHueCurves(zeros, ones, ones);
    const PixelRGB<float> blue = hsiColour(217.0f, 0.6f, 0.4f);
    EXPECT_GT(hsiOf(channelsPixel(brighterBlue, blue)).i, hsiOf(channelsPixel(plain, blue)).i + 0.01f);
    for (float v : {0.2f, 0.5f, 1.0f}) {
        const PixelRGB<float> grey(v, v, v);
        EXPECT_EQ(channelsPixel(brighterBlue, grey), channelsPixel(plain, grey)) << v;
    }
}

TEST(ChannelsEffect, DefaultsAreCloseToTheIdentity) {
    ChannelsEffect e;
    // processDirect calls processImage whatever isNeedProcessing answers, so the neutral settings
    // still go through the table and the tolerance covers its error.
    EXPECT_FALSE(e.isNeedProcessing());
    const auto in = makeRandomImage(16, 8, 11);
    const auto out = processDirect(e, in);
    for (unsigned long long i = 0; i < in->area(); ++i) {
        EXPECT_NEAR(out->data()[i].r, in->data()[i].r, 5e-3f) << i;
        EXPECT_NEAR(out->data()[i].g, in->data()[i].g, 5e-3f) << i;
        EXPECT_NEAR(out->data()[i].b, in->data()[i].b, 5e-3f) << i;
    }
}

}  // namespace
