/*
 * Checks a brightness filter by running applyDynBrightness on small synthetic images and comparing
 * the pixels with the curve dynBrightnessGain. The curve itself is pinned at a few levels first,
 * because the flat-image test derives its expected values from it. The other tests cover clamping,
 * the different treatment of dark and bright areas in one image, and filtering in place. A
 * positive amount brightens and a negative one darkens.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "filters/DynBrightness.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;

TEST(DynBrightnessGain, CurveValues) {
    EXPECT_NEAR(dynBrightnessGain(0.1f, 1.0f), 3.85f, 0.01f);
    EXPECT_NEAR(dynBrightnessGain(0.5f, 1.0f), 1.25f, 0.01f);
    EXPECT_FLOAT_EQ(dynBrightnessGain(1.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(dynBrightnessGain(0.3f, 0.0f), 1.0f);
    // A level of 0 or a subnormal one gives exactly 50, even at amount 0, where a level of 0.3
    // gives 1. NaN ends at the same value.
    EXPECT_EQ(dynBrightnessGain(0.0f, 1.0f), 50.0f);
    EXPECT_EQ(dynBrightnessGain(1e-39f, 0.0f), 50.0f);
    EXPECT_EQ(dynBrightnessGain(std::numeric_limits<float>::quiet_NaN(), 1.0f), 50.0f);
}

TEST(DynBrightness, FlatImagesTakeTheGainOfTheirLevel) {
    // A constant image smooths to itself, so every pixel takes the curve's gain
    // at its own level.
    const int w = 40, h = 30;
    // Above the knee at 0.85 the gain runs on the straight line to its value
    // at 1, so it falls below 1 past white.
    const float knee = dynBrightnessGain(0.85f, 1.0f);
    const float pastWhite = (1.0f - knee) * (1.5f - 0.85f) / 0.15f + knee;
    ASSERT_LT(pastWhite, 1.0f);
    // Darkening mirrors brightening: grey 0.75 at amount -1 is expected to act as 0.25, take that
    // level's gain and be inverted back, hence 1 - 0.25 * gain(0.25).
    struct Case {
        float grey, amount, expected;
    } cases[] = {
        {0.25f, 1.0f, 0.25f * dynBrightnessGain(0.25f, 1.0f)},
        {0.25f, 0.5f, 0.25f * dynBrightnessGain(0.25f, 0.5f)},
        {0.75f, -1.0f, 1.0f - 0.25f * dynBrightnessGain(0.25f, 1.0f)},
        {1.5f, 1.0f, 1.5f * pastWhite},
        {0.0f, 1.0f, 0.0f},   // black has no gain to take
        {1.0f, -1.0f, 1.0f},  // nor white when darkening
    };
    for (const auto& c : cases) {
        std::vector<Px> img(w * h, Px(c.grey)), out(w * h);
        applyDynBrightness(img.data(), out.data(), w, h, c.amount, 1.0f);
        for (const Px& p : out) {
            ASSERT_NEAR(p.r, c.expected, 2e-4f) << c.grey << " " << c.amount;
            ASSERT_EQ(p.r, p.g);
            ASSERT_EQ(p.g, p.b);
        }
    }
}

TEST(DynBrightness, DarkeningClampsAndBrighteningDoesNot) {
    const int w = 16, h = 16;
    std::vector<Px> img(w * h, Px(0.4f));
    img[5] = {1.5f, -0.2f, 0.4f};
    img[9] = {2.0f, 0.1f, 0.1f};
    std::vector<Px> dark(w * h), bright(w * h);
    applyDynBrightness(img.data(), dark.data(), w, h, -1.0f, 1.0f);
    EXPECT_EQ(dark[5].r, 1.0f);       // clamped to 1 first: nothing left to darken
    EXPECT_LT(dark[5].g, dark[5].b);  // a negative channel counts as 0
    applyDynBrightness(img.data(), bright.data(), w, h, 1.0f, 1.0f);
    EXPECT_GT(bright[9].r, 2.0f);
    // One gain for all three channels keeps their ratios, so red at 2.0 and green at 0.1 must grow
    // by the same factor.
    EXPECT_NEAR(bright[9].r / img[9].r, bright[9].g / img[9].g, 1e-5f);
}

TEST(DynBrightness, DarkRegionsAreLiftedMoreThanBrightOnes) {
    const int w = 128, h = 64;
    std::vector<Px> img(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img[y * w + x] = Px(x < w / 2 ? 0.1f : 0.8f);
    std::vector<Px> out(w * h);
    applyDynBrightness(img.data(), out.data(), w, h, 1.0f, 1.0f);
    // Columns 5 and 123 lie far from the step at column 64, so each sample mostly sees its own
    // half.
    const float darkGain = out[10 * w + 5].g / 0.1f, brightGain = out[10 * w + w - 5].g / 0.8f;
    EXPECT_GT(darkGain, 3.0f);
    EXPECT_LT(brightGain, 1.15f);
}

TEST(DynBrightness, InPlaceEqualsSeparateBuffers) {
    const int w = 37, h = 23;
    std::vector<Px> img(w * h);
    // The periods 13, 7 and 29 keep the channels out of step, and blue reaches 28 / 20 = 1.4, so
    // values above 1 are covered too.
    for (int i = 0; i < w * h; ++i) img[i] = {float(i % 13) / 12.0f, float(i % 7) / 6.0f, float(i % 29) / 20.0f};
    for (float amount : {1.0f, -1.0f}) {
        std::vector<Px> out(w * h), inPlace = img;
        applyDynBrightness(img.data(), out.data(), w, h, amount, 2.0f);
        applyDynBrightness(inPlace.data(), inPlace.data(), w, h, amount, 2.0f);
        EXPECT_EQ(inPlace, out) << amount;
    }
}

}  // namespace
}  // namespace vusk
