/*
 * Runs the HDR tone effects on small synthetic images and one photo, and checks above all what
 * they do with values below 0 and above 1. A test sets sliders by name through findParameter, then
 * hands the effect to process, which gives it a fresh output image and calls processImage
 * directly. Expected values come from shared helpers such as applySCurveGain, from fixed points,
 * or from a bit-for-bit comparison with the input or another run. The test of the power table
 * reports runs its effects in a child process, and the in-place test builds its own call context.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

#include <unistd.h>

#include "effects/EffectRun.h"
#include "effects/EffectTestImages.h"
#include "common/TestUtil.h"
#include "color/SCurve.h"
#include "effects/tone/ContrastEffectHDR.h"
#include "effects/tone/DynBrightnessEffectHDR.h"
#include "effects/tone/ExposureEffectHDR.h"
#include "effects/tone/HighlightsEffectHDR.h"
#include "frame/EffectIds.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// The output is always a second image of the input's size, so in-place behaviour needs a context
// of its own. A failed run is recorded but does not stop the test, and the output is returned all
// the same. The default rect is empty.
std::shared_ptr<RgbImage> process(Effect& e, const std::shared_ptr<const RgbImage>& in,
                                  std::shared_ptr<const RgbImage> second = nullptr, _Rect<int> rect = {}) {
    auto out = makeImage(in->width(), in->height());
    EffectCallContext ctx(in, out, std::move(second), rect, nullptr, nullptr);
    EXPECT_TRUE(e.processImage(ctx));
    return out;
}

TEST(ExposureEffectHDR, KeepsThePartAboveOneAndSendsNegativesToZeroOrAbove) {
    const auto in = greyRow({1.0f, 1.5f, 4.0f, -0.3f, -2.0f, 0.4f});
    for (float exposure : {-100.0f, -30.0f, 0.0f, 60.0f, 100.0f}) {
        ExposureEffectHDR e;
        findParameter(e.parameters(), "Exposure")->setValue(exposure);
        const auto out = process(e, in);
        const float atOne = out->data()[0].r;
        // Above 1 the curve goes on with slope 1 from wherever it puts 1.0, so the distance is
        // kept: 1.5 lands 0.5 above that point and 4.0 lands 3.0 above it, whatever the slider
        // says.
        EXPECT_NEAR(out->data()[1].r - atOne, 0.5f, 1e-5f) << exposure;
        EXPECT_NEAR(out->data()[2].g - atOne, 3.0f, 1e-5f) << exposure;
        EXPECT_GE(out->data()[3].b, 0.0f) << exposure;
        EXPECT_GE(out->data()[4].r, 0.0f) << exposure;
        // The arguments are the gains at the slider's two ends and at its neutral position. They
        // must match the effect's own mapping, since the next line repeats its calculation for an
        // input inside 0..1.
        const float gain = mapParameterValue(e.parameters(), "Exposure", 0.74f, 1.56f, 1.0f);
        EXPECT_FLOAT_EQ(out->data()[5].r, applySCurveGain(0.4f, gain, 0.9f, 0.5f)) << exposure;
    }
}

// The settings tree is fixed at its first use, so the switch is set in a
// fresh child. Both effects build their power tables themselves.
TEST(PowLutReportDeathTest, TheHdrContrastAndTheFadeEffectReportTheirTables) {
    // The threadsafe style starts the test program afresh for the child and runs this test up to
    // the EXPECT_EXIT statement, so settings read earlier in the parent do not reach it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir tmp;
    const std::string file = (tmp / "settings.json").string();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the child reads it.
    std::ofstream(file) << R"({"verbose_lut": true, "default_lut_size": 512})";
    // EXPECT_EXIT matches its pattern against stderr, so the child points stdout there with dup2.
    // The variable has to be set before the first effect is made. The "--" line parts the two
    // reports, which ties the exponent 1.85 to the contrast effect and 1.5 to the fade effect.
    EXPECT_EXIT(
        {
            setenv("VUSK_SETTINGS_FILE", file.c_str(), 1);
            dup2(2, 1);
            ContrastEffectHDR contrast;
            findParameter(contrast.parameters(), "Contrast")->setValue(100.0f);
            process(contrast, greyRow({0.25f, 0.75f}));
            std::cout << "--\n";
            const auto fade = EffectFactory::instance().makeEffectWithID(effect_id::VUSKFadeEffect, nullptr);
            setSlider(*fade, "Amount", 100);
            setSlider(*fade, "Contrast", 50);
            process(*fade, greyRow({0.25f, 0.75f}));
            std::cout.flush();
            std::fflush(stdout);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "Using LUT of size 512 to calculate pow\\(x, 1\\.85\\)\n.*--\n.*"
        "Using LUT of size 512 to calculate pow\\(x, 1\\.5\\)\n");
}

TEST(ContrastEffectHDR, KeepsTheFixedPointsAndPassesOutOfRangeValues) {
    // 0, 0.5 and 1 are the points the curve may not move. The other four lie outside 0..1, where
    // the input has to come through as it is.
    const std::vector<float> fixed = {0.0f, 0.5f, 1.0f, -0.4f, -3.0f, 1.7f, 5.0f};
    for (float contrast : {-100.0f, -50.0f, 0.0f, 40.0f, 100.0f}) {
        ContrastEffectHDR e;
        findParameter(e.parameters(), "Contrast")->setValue(contrast);
        const auto out = process(e, greyRow(fixed));
        for (std::size_t i = 0; i < fixed.size(); ++i) EXPECT_NEAR(out->data()[i].r, fixed[i], 1e-5f) << contrast;
        // More contrast pushes a dark value down and a bright one up; less does the opposite.
        const auto moved = process(e, greyRow({0.25f, 0.75f}));
        const float sign = contrast > 0.0f ? 1.0f : (contrast < 0.0f ? -1.0f : 0.0f);
        // For a contrast of 0 or below, false is expected here, which means that 0.25 has not
        // dropped by more than 1e-4. The next line does the same for 0.75 and a rise.
        EXPECT_EQ(moved->data()[0].r<0.25f - 1e-4f, sign> 0) << contrast;
        EXPECT_EQ(moved->data()[1].r > 0.75f + 1e-4f, sign > 0) << contrast;
    }
}

TEST(DynBrightnessEffectHDR, AmountAndIdentity) {
    struct Case {
        float value, a, k;
    };
    // The two ends are not symmetric: 100 gives 0.95 and -100 gives -1. The third number follows
    // from the amount, as in 1 - 0.65 * 0.95 = 0.3825.
    for (const Case c : {Case{100, 0.95f, 0.3825f}, Case{-100, -1.0f, 0.35f}, Case{0, 0.0f, 1.0f}}) {
        EXPECT_FLOAT_EQ(smartToneAmount(c.value), c.a);
        EXPECT_FLOAT_EQ(1.0f - 0.65f * std::fabs(smartToneAmount(c.value)), c.k);
    }
    const auto in = makeRandomImage(24, 16, 21, 0.0f, 2.0f);
    DynBrightnessEffectHDR identity;
    // With the slider untouched the pixels must compare equal with no tolerance, including those
    // between 1 and 2.
    const auto same = process(identity, in);
    for (unsigned long long i = 0; i < in->area(); ++i) EXPECT_EQ(same->data()[i], in->data()[i]) << i;
}

TEST(DynBrightnessEffectHDR, BrightensDarkRegionsAndLeavesBlack) {
    // Left half dark, right half black; no source image and no region: preview scale 1.
    const auto in = makeImage(32, 16, [](int x, int) {
        return x < 16 ? PixelRGB<float>(0.2f, 0.15f, 0.1f) : PixelRGB<float>(0.0f, 0.0f, 0.0f);
    });
    DynBrightnessEffectHDR e;
    findParameter(e.parameters(), "Smart Tone")->setValue(80.0f);
    const auto out = process(e, in);
    // Columns 2 and 30 are both 14 columns from the edge at 16, so each reading stands for its own
    // half.
    EXPECT_GT(out->at(2, 8).r, 0.2f);
    EXPECT_EQ(out->at(30, 8), PixelRGB<float>(0.0f, 0.0f, 0.0f));
    // Darkening keeps the hue's direction: red stays the largest channel.
    findParameter(e.parameters(), "Smart Tone")->setValue(-80.0f);
    const auto dark = process(e, makeImage(32, 16, PixelRGB<float>(0.6f, 0.4f, 0.3f)));
    EXPECT_LT(dark->at(4, 4).g, 0.4f);
    EXPECT_GT(dark->at(4, 4).r, dark->at(4, 4).g);
}

TEST(DynBrightnessEffectHDR, InPlaceGivesTheBitsOfARunApart) {
    const auto in = makeRandomImage(40, 30, 22, 0.0f, 1.5f);
    for (float tone : {80.0f, -80.0f}) {
        DynBrightnessEffectHDR e;
        EXPECT_TRUE(e.writesInPlace());
        findParameter(e.parameters(), "Smart Tone")->setValue(tone);
        const auto apart = process(e, in);
        // The run overwrites its picture, so it gets a copy and the same input serves the second
        // tone. The region differs as well: the run apart passes an empty one, this one the whole
        // image, and the bits must still agree.
        auto picture = in->copy();
        EffectCallContext ctx(picture, picture, nullptr, picture->rect(), nullptr, nullptr);
        ASSERT_TRUE(e.processImage(ctx));
        EXPECT_EQ(std::memcmp(picture->data(), apart->data(), in->area() * sizeof(PixelRGB<float>)), 0) << tone;
    }
}

TEST(HighlightsEffectHDR, OffIsAnExactCopyAndTheLevelComesFromTheSecondInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto in = rowImage({{0.2f, 3.0f, -1.0f}, {nan, 0.5f, 0.5f}, {0.9f, 0.8f, 0.7f}});
    for (float color : {0.0f, 100.0f, -60.0f}) {
        HighlightsEffectHDR e;
        findParameter(e.parameters(), "Highlights Color")->setValue(color);
        const auto out = process(e, in);
        // NaN never compares equal to itself, so the bytes are compared instead. A colour setting
        // alone, with "Highlights" and "Shadows" at their defaults, must not alter a single bit.
        EXPECT_EQ(std::memcmp(out->data(), in->data(), 3 * sizeof(PixelRGB<float>)), 0) << color;
    }
    const auto image = makeImage(32, 16, [](int x, int y) { return PixelRGB<float>(0.02f * x, 0.03f * y, 0.5f); });
    struct Case {
        std::shared_ptr<const RgbImage> second;
        float level;
    };
    // The level is the largest channel of the second input but at least 1: green gives 2.5 in the
    // second case, and 0.3 is raised to 1. The image itself peaks at 0.62 (0.02 * 31), so it
    // cannot be the source of the 2.5.
    const Case cases[] = {{nullptr, 1.0f},
                          {makeImage(4, 4, PixelRGB<float>(0.5f, 2.5f, 0.1f)), 2.5f},
                          {makeImage(4, 4, PixelRGB<float>(0.3f)), 1.0f}};
    for (const Case& c : cases) {
        HighlightsEffectHDR e;
        findParameter(e.parameters(), "Highlights")->setValue(60.0f);
        findParameter(e.parameters(), "Shadows")->setValue(30.0f);
        // The level belongs to the latest run, so it is read after this call; the output image is
        // not needed.
        process(e, image, c.second, {0, 0, 0, 0});
        EXPECT_FLOAT_EQ(e.lastLevel(), c.level);
    }
}

TEST(HDRToneEffects, APhotoScaledPastOneKeepsItsHeadroom) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    auto in = loadPhoto(photo.string(), 256);
    for (unsigned long long i = 0; i < in->area(); ++i) {
        PixelRGB<float>& p = in->data()[i];
        // The scaling pushes brighter parts of the photo past 1 and so gives the effects headroom
        // to keep.
        p = {4.0f * p.r, 4.0f * p.g, 4.0f * p.b};
    }
    ExposureEffectHDR exposure;
    findParameter(exposure.parameters(), "Exposure")->setValue(70.0f);
    ContrastEffectHDR contrast;
    findParameter(contrast.parameters(), "Contrast")->setValue(-60.0f);
    DynBrightnessEffectHDR tone;
    findParameter(tone.parameters(), "Smart Tone")->setValue(60.0f);
    HighlightsEffectHDR highlights;
    findParameter(highlights.parameters(), "Highlights")->setValue(-70.0f);
    findParameter(highlights.parameters(), "Shadows")->setValue(40.0f);
    const float atOne =
        applySCurveGain(1.0f, mapParameterValue(exposure.parameters(), "Exposure", 0.74f, 1.56f, 1.0f), 0.9f, 0.5f);
    // The four effects each start from the same scaled photo; they are not chained, so a failure
    // points at one of them.
    const auto exposed = process(exposure, in);
    const auto contrasted = process(contrast, in);
    const auto toned = process(tone, in);
    const auto recovered = process(highlights, in);
    for (unsigned long long i = 0; i < in->area(); ++i) {
        const float v = in->data()[i].g;
        if (v > 1.0f) {
            // With v = 3 the exposure result has to be atOne + 2, while the contrast result stays
            // at 3.
            EXPECT_NEAR(exposed->data()[i].g, atOne + (v - 1.0f), 1e-4f) << i;
            EXPECT_NEAR(contrasted->data()[i].g, v, 1e-5f) << i;
        }
        // The other two effects have no closed formula to compare with here, so their pixels are
        // just checked for NaN and infinity.
        for (const auto* out : {&toned, &recovered})
            ASSERT_TRUE(std::isfinite((*out)->data()[i].r) && std::isfinite((*out)->data()[i].g) &&
                        std::isfinite((*out)->data()[i].b))
                << i;
    }
    // No second input was passed, so this level above 3 has to come from the scaled photo itself.
    EXPECT_GT(highlights.lastLevel(), 3.0f);
}

}  // namespace
