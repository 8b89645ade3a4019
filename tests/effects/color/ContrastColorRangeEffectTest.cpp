/*
 * Checks an effect that strengthens one hue and weakens the opposite one. The tests follow the
 * calculation in stages: sliders to settings, settings to a gain per colour, the shaping of that
 * gain, and the repair of colours that leave the range. The last test runs the whole effect and
 * counts table fills, because the table should be rebuilt when the derived settings change and not
 * when a slider moves within the same whole degree.
 */
#include "common/WorkCountsOf.h"
#include "effects/color/ContrastColorRangeEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "effects/EffectTestImages.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::setSlider;

// Goes through the effect's own parameters instead of filling the record by hand, so the tests use
// settings the sliders can really produce.
ColorRangeSettings settingsFor(float hue, float colorContrast, float brightness = 0.0f, float contrast = 0.0f) {
    ContrastColorRangeEffect effect;
    setSlider(effect, "Hue", hue);
    setSlider(effect, "Color Contrast", colorContrast);
    setSlider(effect, "Brightness", brightness);
    setSlider(effect, "Contrast", contrast);
    return colorRangeSettings(effect.parameters());
}

TEST(ContrastColorRangeEffect, NoColorContrastCopiesWhateverBrightnessAndContrastSay) {
    const auto in = test::makeRandomImage(12, 8, 4, -0.3f, 1.4f);
    struct Case {
        float brightness, contrast;
    };
    // "Color Contrast" keeps its default in these cases, and the output must be bit-for-bit equal
    // even when the other two sliders are at their extremes.
    for (const Case& c : {Case{0, 0}, Case{100, -100}, Case{-60, 80}}) {
        const auto effect = EffectFactory::instance().makeEffectWithID("VUSKContrastColorRangeEffect", nullptr);
        ASSERT_TRUE(effect);
        setSlider(*effect, "Brightness", c.brightness);
        setSlider(*effect, "Contrast", c.contrast);
        const auto out = test::runEffect(*effect, in);
        for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(out->data()[i], in->data()[i]) << i;
    }
}

TEST(ContrastColorRangeEffect, HueRoundsToWholeDegreesWithItsOpposite) {
    struct Case {
        float hue, whole, opposite;
    };
    // Halves round up, so 10.5 becomes 11. A hue of 359.6 becomes 360 and is not wrapped to 0. The
    // opposite stays below 360 by subtracting 180 where adding would reach it: 180 gives 0 and 360
    // gives 180.
    const Case cases[] = {
        {359.6f, 360.0f, 180.0f}, {180.0f, 180.0f, 0.0f}, {10.4f, 10.0f, 190.0f}, {10.5f, 11.0f, 191.0f}};
    for (const Case& c : cases) {
        const ColorRangeSettings s = settingsFor(c.hue, 40.0f);
        EXPECT_EQ(s.hue, c.whole) << c.hue;
        EXPECT_EQ(s.oppositeHue, c.opposite) << c.hue;
        // Sliders left at 0 turn into factors of 1, which change nothing.
        EXPECT_EQ(s.brightness, 1.0f);
        EXPECT_EQ(s.contrast, 1.0f);
    }
}

TEST(ContrastColorRangeEffect, GainFollowsHueSaturationAndLightness) {
    const ColorRangeSettings full = settingsFor(0.0f, 100.0f);
    struct Case {
        const char* name;
        float hue, saturation, lightness, gain;
    };
    // At 90 degrees the expected gain is (1.55 + 0.4) / 2 = 0.975. Grey, black and white stay at 1
    // whatever hue is passed, because their hue carries no meaning.
    const Case cases[] = {
        {"pure red at the chosen hue", 0.0f, 1.0f, 0.5f, 1.8f},
        {"pure cyan at the opposite hue", 180.0f, 1.0f, 0.5f, 0.35f},
        {"90 degrees away: the mean of the sector's two", 90.0f, 1.0f, 0.5f, (1.55f + 0.4f) * 0.5f},
        {"grey", 40.0f, 0.0f, 0.5f, 1.0f},
        {"black", 0.0f, 1.0f, 0.0f, 1.0f},
        {"white", 180.0f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(colorRangeGain(full, c.hue, c.saturation, c.lightness), c.gain, 1e-5f) << c.name;
}

TEST(ContrastColorRangeEffect, GainShapingTakesThePowerOnlyAboveFifty) {
    struct Case {
        float k, colorContrast, shaped, scale;
    };
    // The power of 1.5 starts just past 50: 0.9 is kept at 50 but becomes about 0.854 at 50.5. A
    // gain above 1 is squared first, so 1.2 gives 1.44, and at 100 gives 1.728. The scale depends
    // on the side of 1 the gain lies on: 0.8 below, 1 above.
    const Case cases[] = {
        {0.9f, 50.0f, 0.9f, 0.8f},  {0.9f, 50.5f, std::pow(0.9f, 1.5f), 0.8f},
        {1.2f, 50.0f, 1.44f, 1.0f}, {1.2f, 100.0f, std::pow(1.44f, 1.5f), 1.0f},
        {0.4f, 10.0f, 0.28f, 0.8f},
    };
    for (const Case& c : cases) {
        const ColorRangeSettings s = settingsFor(0.0f, c.colorContrast);
        float scale = 0.0f;
        EXPECT_NEAR(shapeColorRangeGain(c.k, s.weight, &scale), c.shaped, 1e-5f) << c.k << " " << c.colorContrast;
        EXPECT_EQ(scale, c.scale);
    }
}

TEST(ContrastColorRangeEffect, OutOfRangeColoursArePulledToTheirMeanKeepingTheSum) {
    // The mean is 0.7, so red's distance of 0.6 shrinks to about 0.304 and the other channels
    // shrink by the same factor. Green becomes about 0.649 and blue about 0.447.
    float r = 1.3f, g = 0.6f, b = 0.2f;
    desaturateOutOfRange(r, g, b);
    EXPECT_NEAR(r, 1.0f, 1e-6f);                   // the bound 1.0039 is clamped to 1
    EXPECT_NEAR(g + b, 2.1f - 1.0039176f, 1e-5f);  // the sum kept, less the clamped excess
    // Here the mean itself is 1.2, above the limit, so pulling towards it cannot help and all
    // three channels end at 1.
    float w1 = 1.5f, w2 = 1.2f, w3 = 0.9f;
    desaturateOutOfRange(w1, w2, w3);
    EXPECT_EQ(w1, 1.0f);
    EXPECT_EQ(w2, 1.0f);
    EXPECT_EQ(w3, 1.0f);
    // A channel at exactly 1 still counts as in range, so the colour is returned untouched.
    float i1 = 0.9f, i2 = 0.1f, i3 = 1.0f;
    desaturateOutOfRange(i1, i2, i3);
    EXPECT_EQ(i1, 0.9f);
    EXPECT_EQ(i2, 0.1f);
    EXPECT_EQ(i3, 1.0f);
}

TEST(ContrastColorRangeEffect, RaisesTheChosenHueAndRefillsOnlyOnANewKey) {
    ContrastColorRangeEffect effect;
    setSlider(effect, "Hue", 0.2f);
    setSlider(effect, "Color Contrast", 80.0f);
    const auto in = test::pixelRow({{0.6f, 0.2f, 0.2f}, {0.2f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}});
    const auto out = test::runEffect(effect, in);
    EXPECT_GT(out->data()[0].r, in->data()[0].r);  // red brightened
    EXPECT_LT(out->data()[1].g, in->data()[1].g);  // cyan darkened
    EXPECT_EQ(test::tableFills(&effect), 1);
    // 0.2 and 0.4 both round to hue 0, so the settings are equal and the table is reused.
    // Brightness then changes the settings and forces the second fill.
    setSlider(effect, "Hue", 0.4f);  // the same whole degree
    test::runEffect(effect, in);
    EXPECT_EQ(test::tableFills(&effect), 1);
    setSlider(effect, "Brightness", 20.0f);
    test::runEffect(effect, in);
    EXPECT_EQ(test::tableFills(&effect), 2);
}

}  // namespace
}  // namespace vusk
