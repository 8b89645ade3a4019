/*
 * Checks an effect that grades the two sides of a line with separate settings and mixes them in a
 * band around it. A test typically places the effect on a canvas, moves sliders by name, runs an
 * image and compares pixels with colours worked out by the effect's own static adjustPixel.
 * Placement has to come before the run, as the line is laid out on the canvas; without it the top
 * settings apply everywhere. Other tests count how often each side's table is filled.
 */
#include "common/WorkCountsOf.h"
#include "effects/tone/AdjustableGraduatedEffect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "effects/CanvasPlacement.h"
#include "effects/EffectTestImages.h"
#include "common/TestUtil.h"
#include "processing/EffectFactory.h"
#include "processing/ImageTransformSettings.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// Returns nothing because a fatal gtest assertion needs a void function. A failed ASSERT_NE leaves
// only this helper: it prevents the write through null, while the calling test goes on and is
// marked as failed.
void set(Effect& effect, const char* name, float value) {
    Parameter* p = findParameter(effect.parameters(), name);
    ASSERT_NE(p, nullptr) << name;
    p->setValue(value);
}

// Top side bright, bottom side dark.
void brightTopDarkBottom(Effect& effect) {
    set(effect, "ExposureT", 100.0f);
    set(effect, "ExposureB", -100.0f);
}

// Must stand above the two colours built from it, as constants of one file are initialised in the
// order of their definitions.
const PixelRGB<float> kGrey{0.5f, 0.4f, 0.3f};
// Expected colours for exposure sliders at 100 and -100, which reach adjustPixel as 1.18 and 0.88.
// The other arguments are the same for both sides.
const PixelRGB<float> kTopGrey = AdjustableGraduatedEffect::adjustPixel(kGrey, 1.18f, 1.0f, 0.375f, 0.0f);
const PixelRGB<float> kBottomGrey = AdjustableGraduatedEffect::adjustPixel(kGrey, 0.88f, 1.0f, 0.375f, 0.0f);

TEST(AdjustableGraduatedEffect, FactoryAndParameters) {
    auto effect = EffectFactory::instance().makeEffectWithID("VUSKAdjustableGraduatedEffect", nullptr);
    ASSERT_TRUE(effect);
    const auto& p = effect->parameters();
    ASSERT_EQ(p.size(), 12u);
    EXPECT_EQ(p[0].name(), "ExposureT");
    EXPECT_EQ(p[7].name(), "WarmthB");
    EXPECT_EQ(p[8].name(), "Blend");
    EXPECT_EQ(p[8].maxValue(), 200.0f);
    EXPECT_EQ(p[8].defaultValue(), 25.0f);
    EXPECT_EQ(p[11].name(), "Rotation");
    EXPECT_EQ(p[11].minValue(), -180.0f);
    // Guards the other tests: both expected colours must lie over 0.02 from the input grey, far
    // more than the 1e-3 tolerance used later, or an effect that changes nothing would pass.
    EXPECT_GT(kTopGrey.r, kGrey.r + 0.02f);
    EXPECT_LT(kBottomGrey.r, kGrey.r - 0.02f);
}

TEST(AdjustableGraduatedEffect, DefaultsAreNearlyTheIdentity) {
    AdjustableGraduatedEffect effect;
    placeWhole(effect, 40, 30);
    const auto input = makeRandomImage(40, 30, 3);
    const auto output = runEffect(effect, input);
    float worst = 0.0f;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const PixelRGB<float> a = input->at(x, y), b = output->at(x, y);
            worst = std::max({worst, std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
        }
    EXPECT_LT(worst, 2e-3f);
}

TEST(AdjustableGraduatedEffect, HardEdgeAtTheMiddle) {
    AdjustableGraduatedEffect effect;
    placeWhole(effect, 8, 20);
    brightTopDarkBottom(effect);
    set(effect, "Blend", 0.0f);
    const auto output = runEffect(effect, makeImage(8, 20, kGrey));
    for (int y = 0; y < 20; ++y) {
        // Rows above the middle lie before the line; the line row belongs to the bottom.
        const PixelRGB<float> want = y < 10 ? kTopGrey : kBottomGrey;
        for (int x = 0; x < 8; ++x) expectPixelNear(output->at(x, y), want, 1e-3f);
    }
}

TEST(AdjustableGraduatedEffect, RotationSwapsAndTurnsTheSides) {
    AdjustableGraduatedEffect effect;
    placeWhole(effect, 20, 20);
    brightTopDarkBottom(effect);
    set(effect, "Blend", 0.0f);
    set(effect, "Rotation", 180.0f);
    auto output = runEffect(effect, makeImage(20, 20, kGrey));
    for (int y = 0; y < 20; ++y) {
        if (y == 10) continue;  // on the line: the sign of a rounding residue decides
        expectPixelNear(output->at(3, y), y < 10 ? kBottomGrey : kTopGrey, 1e-3f);
    }
    // A quarter turn puts the top settings to the left of the pivot.
    set(effect, "Rotation", 90.0f);
    output = runEffect(effect, makeImage(20, 20, kGrey));
    // Row 5 lies in the upper half, so without the turn both columns would show the top colour.
    // The bottom colour in column 17 proves that left and right now decide.
    expectPixelNear(output->at(2, 5), kTopGrey, 1e-3f);
    expectPixelNear(output->at(17, 5), kBottomGrey, 1e-3f);
}

TEST(AdjustableGraduatedEffect, BandBlendsTheSettings) {
    AdjustableGraduatedEffect effect;
    placeWhole(effect, 4, 100);
    brightTopDarkBottom(effect);  // "Blend" 25: a band of 25 rows around row 50
    // The band covers rows 37.5 to 62.5, so rows 30 and 70 show the plain side colours. Inside it
    // the settings are mixed, not the finished colours: row 50 expects adjustPixel with 1.03, the
    // mean of 1.18 and 0.88.
    const auto output = runEffect(effect, makeImage(4, 100, kGrey));
    expectPixelNear(output->at(1, 30), kTopGrey, 1e-3f);
    expectPixelNear(output->at(1, 70), kBottomGrey, 1e-3f);
    // On the line both sides weigh one half.
    expectPixelNear(output->at(1, 50), AdjustableGraduatedEffect::adjustPixel(kGrey, 1.03f, 1.0f, 0.375f, 0.0f), 1e-4f);
    // Equal neighbours are allowed here, so the strict check below has to show that the brightness
    // really falls inside the band.
    for (int y = 38; y < 63; ++y) EXPECT_GE(output->at(1, y).r, output->at(1, y + 1).r) << "row " << y;
    EXPECT_GT(output->at(1, 45).r, output->at(1, 55).r);
}

TEST(AdjustableGraduatedEffect, LineFollowsTheCanvasNotThePixelGrid) {
    AdjustableGraduatedEffect effect;
    brightTopDarkBottom(effect);
    set(effect, "Blend", 0.0f);
    // A tenth-size preview of a 200 x 100 canvas: the edge is still at its middle.
    place(effect, {200, 100}, {0.0f, 0.0f, 200.0f, 100.0f});
    // Each image row stands for 10 canvas rows: row 4 starts at 40, above the line at 50, and row
    // 5 starts on it.
    auto output = runEffect(effect, makeImage(20, 10, kGrey));
    expectPixelNear(output->at(5, 4), kTopGrey, 1e-3f);
    expectPixelNear(output->at(5, 5), kBottomGrey, 1e-3f);
    // A region showing the canvas's lower half lies wholly below the line.
    place(effect, {200, 100}, {0.0f, 50.0f, 200.0f, 50.0f});
    output = runEffect(effect, makeImage(20, 5, kGrey));
    for (int y = 0; y < 5; ++y) expectPixelNear(output->at(5, y), kBottomGrey, 1e-3f);
    // With a crop the shifts are fractions of the crop's size: 50 % of 40 rows.
    place(effect, {200, 100}, {0.0f, 0.0f, 200.0f, 100.0f}, CropDescription(0.0f, {0, 0, 200, 40}));
    output = runEffect(effect, makeImage(200, 100, kGrey));
    expectPixelNear(output->at(5, 19), kTopGrey, 1e-3f);
    expectPixelNear(output->at(5, 20), kBottomGrey, 1e-3f);
}

TEST(AdjustableGraduatedEffect, WithoutTransformSettingsTheTopSideWins) {
    AdjustableGraduatedEffect effect;
    brightTopDarkBottom(effect);
    const auto output = runEffect(effect, makeImage(6, 6, kGrey));
    for (int y = 0; y < 6; ++y) expectPixelNear(output->at(2, y), kTopGrey, 1e-3f);
}

TEST(AdjustableGraduatedEffect, ExcessOutsideTheUnitRange) {
    AdjustableGraduatedEffect effect;
    placeWhole(effect, 4, 100);
    set(effect, "ContrastT", 50.0f);
    set(effect, "ContrastB", 50.0f);
    // Clamped to 0..1 this pixel is (1, 0.5, 0), which leaves an excess of 0.5 in red and -0.25 in
    // blue. Both sides get the same contrast, so the band and the flat areas differ only in how
    // they treat that excess.
    auto input = makeImage(4, 100, PixelRGB<float>(1.5f, 0.5f, -0.25f));
    const auto output = runEffect(effect, input);
    const PixelRGB<float> mappedEnds =
        AdjustableGraduatedEffect::adjustPixel({1.0f, 0.5f, 0.0f}, 1.0f, 1.1725f, 0.375f, 0.0f);
    // In the table areas the excess rides on the mapped value of the clamped pixel.
    const PixelRGB<float> top = output->at(0, 10);
    EXPECT_NEAR(top.r, 0.5f + mappedEnds.r, 1e-3f);
    EXPECT_NEAR(top.b, -0.25f + mappedEnds.b, 1e-3f);
    // In the band the contrast step clamps.
    const PixelRGB<float> band = output->at(0, 50);
    EXPECT_LE(band.r, 1.0f);
    EXPECT_GE(band.b, 0.0f);
}

TEST(AdjustableGraduatedEffect, OnlyTheChangedSideIsRefilled) {
    AdjustableGraduatedEffect effect;
    placeWhole(effect, 8, 8);
    const auto input = makeImage(8, 8, kGrey);
    // Tables are filled by a run, not on construction or when the placement is set. Index 0 counts
    // the top side, 1 the bottom side.
    EXPECT_EQ(test::tableFills(&effect, 0), 0);
    runEffect(effect, input);
    runEffect(effect, input);
    EXPECT_EQ(test::tableFills(&effect, 0), 1);
    EXPECT_EQ(test::tableFills(&effect, 1), 1);
    set(effect, "ExposureB", 40.0f);
    runEffect(effect, input);
    EXPECT_EQ(test::tableFills(&effect, 0), 1);
    EXPECT_EQ(test::tableFills(&effect, 1), 2);
    // Moving the line, the band or the placement fills nothing.
    set(effect, "Rotation", 30.0f);
    set(effect, "Blend", 100.0f);
    place(effect, {16, 16}, {4.0f, 4.0f, 8.0f, 8.0f});
    // Clearing the cache keeps the tables too, as the unchanged counts below show.
    effect.clearCache();
    runEffect(effect, input);
    EXPECT_EQ(test::tableFills(&effect, 0), 1);
    EXPECT_EQ(test::tableFills(&effect, 1), 2);
    set(effect, "WarmthT", -20.0f);
    runEffect(effect, input);
    EXPECT_EQ(test::tableFills(&effect, 0), 2);
    EXPECT_EQ(test::tableFills(&effect, 1), 2);
}

TEST(AdjustableGraduatedEffect, MismatchedOutputIsRefused) {
    AdjustableGraduatedEffect effect;
    auto input = makeImage(8, 8, kGrey);
    auto output = makeImage(4, 8);
    EffectCallContext ctx(input, output, nullptr, {}, nullptr, nullptr);
    bool ok = true;
    const std::string err = captureStderr([&] { ok = effect.processImage(ctx); });
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("Output image doesn't match the input image"), std::string::npos);
}

}  // namespace
