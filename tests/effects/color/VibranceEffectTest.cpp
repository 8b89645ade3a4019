#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ColorTableRun.h"
#include "common/TestUtil.h"
#include "color/ColorConversions.h"
#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/color/VibranceEffect.h"
#include "effects/color/VibrancePixel.h"

namespace vusk {
namespace {

float linearLuminance(const PixelRGB<float>& c) {
    return 0.2989f * srgbToLinear(c.r) + 0.587f * srgbToLinear(c.g) + 0.114f * srgbToLinear(c.b);
}

TEST(VibrancePixel, RedTiedAtTheTopGetsHalfTheStrength) {
    // Red tied with green (or blue) at the top and the other at the bottom:
    // |g - b| = d, so red's protection halves the strength. A colour with
    // red a hair below the top has no protection; at half the strength it
    // must give (nearly) the same result.
    const float white = srgbToLinear(1.0f);
    struct Case {
        PixelRGB<float> tied, unprotected;
    };
    for (const Case& c :
         {Case{{0.8f, 0.8f, 0.2f}, {0.8f - 1e-5f, 0.8f, 0.2f}}, Case{{0.7f, 0.1f, 0.7f}, {0.7f - 1e-5f, 0.1f, 0.7f}}}) {
        for (float a : {0.6f, -1.0f}) {
            test::expectPixelNear(vibrancePixel(c.tied, a, white), vibrancePixel(c.unprotected, a / 2, white), 1e-3f);
            // And it differs from the full strength.
            const PixelRGB<float> full = vibrancePixel(c.unprotected, a, white), half = vibrancePixel(c.tied, a, white);
            EXPECT_GT(std::fabs(full.b - half.b) + std::fabs(full.g - half.g), 1e-3f) << a;
        }
    }
}

TEST(VibrancePixel, GreysStayAndEveryEntryStaysInTheCube) {
    const float k = srgbToLinear(1.0f);
    for (float a : {-1.0f, 0.3f, 0.6f}) {
        for (float v : {0.0f, 0.25f, 0.5f, 1.0f}) EXPECT_EQ(vibrancePixel({v, v, v}, a, k), PixelRGB<float>(v, v, v));
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j)
                for (int l = 0; l <= 8; ++l) {
                    const PixelRGB<float> o = vibrancePixel({i / 8.0f, j / 8.0f, l / 8.0f}, a, k);
                    for (float x : {o.r, o.g, o.b}) ASSERT_TRUE(x >= 0.0f && x <= 1.0f) << a;
                }
    }
}

TEST(VibrancePixel, RaisesColourAtTheSameLuminanceAndPullsBackAtTheTop) {
    const float k = srgbToLinear(1.0f);
    const PixelRGB<float> c{0.3f, 0.45f, 0.6f};
    const PixelRGB<float> more = vibrancePixel(c, 0.6f, k), less = vibrancePixel(c, -1.0f, k);
    EXPECT_GT(more.b - more.r, c.b - c.r);
    EXPECT_LT(less.b - less.r, c.b - c.r);
    EXPECT_NEAR(linearLuminance(more), linearLuminance(c), 1e-4f);
    // A bright saturated blue would leave the range: its largest channel is pulled onto the top.
    const PixelRGB<float> bright{0.5f, 0.6f, 0.98f};
    const PixelRGB<float> pulled = vibrancePixel(bright, 0.6f, k);
    EXPECT_NEAR(std::max({pulled.r, pulled.g, pulled.b}), 1.0f, 1e-5f);
    EXPECT_GT(pulled.b - pulled.r, bright.b - bright.r);
}

TEST(VibranceEffect, ZeroFillsTheTableAndKeepsGreys) {
    VibranceEffect effect;
    EXPECT_FALSE(effect.isNeedProcessing());
    const auto in = test::makeImage(4, 1, [](int x, int) { return PixelRGB<float>(x / 3.0f); });
    const auto out = test::processDirect(effect, in);
    EXPECT_EQ(test::tableFills(&effect), 1);
    for (std::size_t i = 0; i < in->area(); ++i) test::expectPixelNear(out->data()[i], in->data()[i], 1e-5f);
    test::setSlider(effect, "Vibrance", 100);
    EXPECT_FLOAT_EQ(vibranceAmount(effect.parameters()), 0.6f);
    test::setSlider(effect, "Vibrance", -50);
    EXPECT_FLOAT_EQ(vibranceAmount(effect.parameters()), -0.5f);
}

TEST(VibranceEffect, SkinOfARealPortraitChangesLessThanTheRest) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    const auto in = test::loadPhoto(path.string(), 128);
    VibranceEffect effect;
    test::setSlider(effect, "Vibrance", 100);
    const auto out = test::processDirect(effect, in);
    // Mean gain of the spread, over red-dominant (skin-like) colours and over the others.
    double redGain = 0, otherGain = 0;
    int red = 0, other = 0;
    for (std::size_t i = 0; i < in->area(); ++i) {
        const PixelRGB<float> p = in->data()[i], o = out->data()[i];
        const float spread = std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b});
        if (spread < 0.1f || spread > 0.5f) continue;
        const float gain = (std::max({o.r, o.g, o.b}) - std::min({o.r, o.g, o.b})) / spread;
        if (p.r >= p.g && p.r >= p.b) {
            redGain += gain, ++red;
        } else {
            otherGain += gain, ++other;
        }
    }
    ASSERT_GT(red, 100);
    ASSERT_GT(other, 100);
    redGain /= red;
    otherGain /= other;
    EXPECT_GT(redGain, 1.0);
    EXPECT_LT(redGain - 1.0, 0.6 * (otherGain - 1.0)) << redGain << " against " << otherGain;
}

}  // namespace
}  // namespace vusk
