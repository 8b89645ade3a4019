/*
 * Runs the lens correction effect on small synthetic images and checks where output pixels were
 * sampled from. Ramps store a pixel's own column or row as its value, so an output value reads
 * directly as a source position. A LensRun bundles pixels, metadata, source image, output and
 * effect; a test sets sliders by name, calls run() and then reads the output or the effect's
 * working mask. Sliders have to be set before run(). The factory registration and the call with no
 * source image are tested without that fixture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "io/Image.h"
#include "effects/lens/LensCorrectionEffect.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"
#include "profiles/LensMapper.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using Image_ = _ImageData<PixelRGB<float>>;

// A horizontal ramp (value = column) so that a sample's position can be read off its value.
std::shared_ptr<Image_> ramp(int w, int h) {
    auto img = std::make_shared<Image_>(_Size<int>{w, h}, TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->data()[y * w + x] = {float(x), float(x), float(x)};
    return img;
}

// One effect with its input and output. Members are created in declaration order, so metadata
// already exists when the constructor body hands it to the image source. The automatic-correction
// test fills that metadata in later, through the same shared pointer, before it calls run().
struct LensRun {
    std::shared_ptr<Image_> pixels;
    std::shared_ptr<ImageMetadata> metadata = std::make_shared<ImageMetadata>();
    std::shared_ptr<Image> image;
    std::shared_ptr<Image_> output;
    LensCorrectionEffect effect;

    explicit LensRun(std::shared_ptr<Image_> source) : pixels(std::move(source)) {
        pixels->setLoadState(FULL_LOADED);
        image = std::make_shared<Image>(std::make_shared<ImageSource>(pixels, metadata));
        // Filled with -1, a value no test expects, so a pixel the effect fails to write shows up.
        output = std::make_shared<Image_>(pixels->size(), PixelRGB<float>{-1, -1, -1}, TOLVA_RGB);
    }
    void set(const char* name, float value) { findParameter(effect.parameters(), name)->setValue(value); }
    // Processes the full image as one region. A null stop means no stop flag is given; the return
    // value is the effect's own success flag.
    bool run(const bool* stop = nullptr) {
        EffectCallContext ctx(pixels, output, nullptr, {0, 0, pixels->width(), pixels->height()}, image, stop);
        return effect.processImage(ctx);
    }
    float at(int x, int y) const { return output->data()[y * pixels->width() + x].g; }
};

TEST(LensCorrectionEffect, RegisteredWithEighteenParametersAndIdleAtDefaults) {
    const auto made = EffectFactory::instance().makeEffectWithID("VUSKLensCorrectionEffect", nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parameters().list.size(), 18u);
    EXPECT_FALSE(made->isNeedProcessing());
    findParameter(made->parameters(), "Fisheye")->setValue(10.0f);
    EXPECT_TRUE(made->isNeedProcessing());
}

TEST(LensCorrectionEffect, FisheyeAloneOnlyResamples) {
    LensRun r(ramp(16, 10));
    r.set("Fisheye", 40.0f);
    ASSERT_TRUE(r.run());
    for (int x = 0; x < 16; ++x) EXPECT_FLOAT_EQ(r.at(x, 4), float(x));
    // The mask is null when every point was covered, so code that reads it has to test it first.
    EXPECT_EQ(r.effect.getWorkingMask(), nullptr) << "everything covered";
}

TEST(LensCorrectionEffect, ScaleZoomsAboutTheCentre) {
    struct Case {
        float value, scale;
    };
    // The expected scales fit 1 + 0.75 * (value / 100)^4 for positive values: at 50 that is 1 +
    // 0.75 * 0.0625 = 1.046875. At -100 the scale is 1 - 0.75 = 0.25, so column 34 reads 32 + 2 /
    // 0.25 = 40.
    const Case cases[] = {{-100, 0.25f}, {0, 1.0f}, {50, 1.046875f}, {100, 1.75f}};
    for (const auto& c : cases) {
        LensRun r(ramp(64, 8));
        r.set("Scale", c.value);
        r.set("Fisheye", 1.0f);  // keeps the run going at Scale 0
        ASSERT_TRUE(r.run());
        // Column 34 samples the source at 32 + 2 / scale.
        EXPECT_NEAR(r.at(34, 4), 32.0f + 2.0f / c.scale, 1e-3f) << c.value;
    }
}

// A vertical ramp (value = row).
std::shared_ptr<Image_> rowRamp(int w, int h) {
    auto img = std::make_shared<Image_>(_Size<int>{w, h}, TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->data()[y * w + x] = {float(y), float(y), float(y)};
    return img;
}

TEST(LensCorrectionEffect, VerticalTiltBeyondAQuarterTurnOfItsRangeSqueezes) {
    // Up to pi/12 the tilt is a perspective; the rest of its pi/6 range
    // squeezes the height, by 2 at the end.
    struct Case {
        float value, squeeze;
    };
    // f is the smaller half side, min(20, 40), and cy the middle row. For -50 and row 50, dy = 10
    // gives den = 0.8365 and a source row of 40 + 14.836 / 0.8365 = 57.74. For -100 the halved dy
    // = 5 gives about 51.10.
    const float pi12 = 0.2617994f, f = 20.0f, cy = 40.0f;
    for (const Case c : {Case{-50, 1.0f}, Case{-100, 2.0f}}) {
        LensRun r(rowRamp(40, 80));
        r.set("Vertical", c.value);
        ASSERT_TRUE(r.run());
        for (int y : {40, 50}) {
            const float dy = (float(y) - cy) / c.squeeze;
            const float den = -std::sin(pi12) * dy / f + std::cos(pi12);
            const float expected = (std::cos(pi12) * dy + std::sin(pi12) * f) / den + cy;
            EXPECT_NEAR(r.at(20, y), expected, 2e-3f) << c.value << " row " << y;
        }
    }
}

TEST(LensCorrectionEffect, RedAberrationScalesByTenPixelsOverTheWidth) {
    LensRun r(ramp(4000, 2));
    r.set("ChromaticAberrationR", 100.0f);
    ASSERT_TRUE(r.run());
    // Red at column 3000 comes from 2000 + 1000 * 1.0025.
    EXPECT_NEAR(r.output->data()[3000].r, 2000.0f + 1000.0f * 1.0025f, 0.05f);
}

TEST(LensCorrectionEffect, RedAberrationAloneClampsAtTheBorder) {
    LensRun r(ramp(40, 8));
    r.set("ChromaticAberrationR", 100.0f);
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.effect.getWorkingMask(), nullptr) << "full coverage";
    // The factor is 1 + 10 / 40 = 1.25, so red in column 39 asks for 20 + 19 * 1.25 = 43.75, past
    // the edge, and gets the last column instead. That overshoot does not count as uncovered,
    // hence the null mask. Column 30 reads 32.5 and stays inside.
    const PixelRGB<float> last = r.output->data()[4 * 40 + 39];
    EXPECT_FLOAT_EQ(last.r, 39.0f) << "clamped to the last column";
    EXPECT_FLOAT_EQ(last.g, 39.0f);
    const PixelRGB<float> inner = r.output->data()[4 * 40 + 30];
    EXPECT_NEAR(inner.r, 20.0f + 10.0f * (1.0f + 10.0f / 40.0f), 1e-3f);
    EXPECT_FLOAT_EQ(inner.b, 30.0f);
}

TEST(LensCorrectionEffect, DistortionLeavesUncoveredCornersInTheMask) {
    LensRun r(std::make_shared<Image_>(_Size<int>{40, 30}, PixelRGB<float>{0.5f, 0.5f, 0.5f}, TOLVA_RGB));
    r.set("Distortion", -100.0f);
    // The scale of 0.25 spreads the samples four times as far from the centre, so the corner falls
    // outside the source and gets mask 0 and the fill, while the centre pixel (20, 15) stays
    // covered.
    r.set("Scale", -100.0f);
    ASSERT_TRUE(r.run());
    const auto mask = r.effect.getWorkingMask();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->data()[0], 0.0f);
    EXPECT_FLOAT_EQ(r.at(0, 0), 0.2f) << "the fill colour";
    EXPECT_FLOAT_EQ(mask->data()[15 * 40 + 20], 1.0f);
}

TEST(LensCorrectionEffect, BaseImageIsSampledAndNotDefringed) {
    LensRun r(std::make_shared<Image_>(_Size<int>{40, 30}, PixelRGB<float>{0.3f, 0.3f, 0.3f}, TOLVA_RGB));
    // Half size, with a strong edge a defringe would change.
    auto base = std::make_shared<Image_>(_Size<int>{20, 15}, PixelRGB<float>{0.9f, 0.1f, 0.9f}, TOLVA_RGB);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 10; ++x) base->data()[y * 20 + x] = {0.0f, 0.0f, 0.0f};
    r.effect.setBaseImage(base);
    EXPECT_TRUE(r.effect.isNeedRecompute());
    r.set("DefringeOn", 100.0f);
    r.set("Fisheye", 1.0f);
    ASSERT_TRUE(r.run());
    // Output column 36 lies over base column 18, in the part with green 0.1; the input's own green
    // is 0.3, so the value has to come from the base image. Column 2 lies over base column 1,
    // which is black.
    EXPECT_NEAR(r.output->data()[15 * 40 + 36].g, 0.1f, 1e-5f) << "from the base image, undefringed";
    EXPECT_NEAR(r.output->data()[15 * 40 + 2].g, 0.0f, 1e-5f);
}

TEST(LensCorrectionEffect, DefringeStrengthIsFixed) {
    std::shared_ptr<Image_> outputs[2];
    const float values[2] = {1.0f, 100.0f};
    for (int i = 0; i < 2; ++i) {
        auto src = std::make_shared<Image_>(_Size<int>{24, 12}, PixelRGB<float>{0.1f, 0.1f, 0.1f}, TOLVA_RGB);
        // A magenta fringe between a dark and a light side.
        for (int y = 0; y < 12; ++y)
            for (int x = 12; x < 24; ++x)
                src->data()[y * 24 + x] =
                    x == 12 ? PixelRGB<float>{0.9f, 0.2f, 0.9f} : PixelRGB<float>{0.9f, 0.9f, 0.9f};
        LensRun r(src);
        r.set("DefringeOn", values[i]);
        ASSERT_TRUE(r.run());
        outputs[i] = r.output;
    }
    // Only the slider being on matters: 1 and 100 have to give identical green values, compared
    // exactly.
    for (std::size_t p = 0; p < outputs[0]->area(); ++p) EXPECT_EQ(outputs[0]->data()[p].g, outputs[1]->data()[p].g);
    EXPECT_NE(outputs[0]->data()[6 * 24 + 12].g, 0.2f) << "the fringe was reduced";
}

TEST(LensCorrectionEffect, AutomaticCorrectionTakesTheEmbeddedCurveFirstThenTheProfile) {
    // A profile whose distortion moves points and whose vignetting raises the border.
    LensPersModel frame;
    frame.focLen = 24.0f;
    frame.distortion = {1.0f, 1.0f, 0.5f, 0.5f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, false};
    frame.vignette = frame.distortion;
    frame.vignette.k1 = -0.5f;
    auto profile = std::make_shared<LensProfile>();
    profile->frames.push_back(std::make_shared<LensPersModel>(frame));

    // Indexed by the loop flag: [0] is the profile alone, [1] the run that has embedded curves as
    // well.
    float border[2] = {};
    for (const bool embedded : {false, true}) {
        LensRun r(ramp(60, 40));
        // The raw frame is 20 pixels wider than the developed image, centred.
        r.metadata->cameraRecord.sizeRawMatrix = {80, 40};
        auto& lens = r.metadata->cameraRecord.lensCorrection;
        // Both mappers are set in both passes, so the second pass shows that embedded curves win
        // over the profile.
        lens.lensMapper = std::make_shared<LensMapper>(profile, 24, 24, 1, 4, false, 80, 40);
        lens.vignetteMapper = std::make_shared<LensMapper>(profile, 24, 24, 1, 4, true, 80, 40);
        if (embedded) {
            lens.embeddedProfile = std::make_shared<LensCorrectionData::EmbeddedLensProfile>();
            lens.embeddedProfile->distortion = grfx::curve_t(std::vector<float>{0.0f, 0.0f, 0.0f});
            lens.embeddedProfile->vignetting = grfx::curve_t(std::vector<float>{1.0f, 1.0f, 1.0f});
        }
        r.set("AutoLensCorrectionOn", 100.0f);
        r.set("Vignette", 100.0f);
        ASSERT_TRUE(r.run());
        // Image column 30 is raw column 30 + 10 = 40, the middle of 80, so the correction leaves
        // it in place.
        EXPECT_NEAR(r.at(30, 20), 30.0f, 0.05f) << "the centres of image and raw frame meet";
        border[embedded] = r.at(50, 20);
    }
    // Flat embedded curves neither move nor brighten: only the fit scale
    // (min side - 1) / min side of the automatic correction remains.
    EXPECT_NEAR(border[1], 30.0f + 20.0f * 39.0f / 40.0f, 1e-3f);
    EXPECT_GT(std::fabs(border[0] - border[1]), 0.2f) << "without the curves the profile corrects";
}

TEST(LensCorrectionEffect, StopRequestReportsFailure) {
    LensRun r(ramp(16, 10));
    r.set("Distortion", 30.0f);
    // The flag is already set when the run begins; processImage must then report false rather than
    // a finished result.
    const bool stop = true;
    EXPECT_FALSE(r.run(&stop));
}

TEST(LensCorrectionEffect, WithoutSourceImageTheInputPassesThrough) {
    LensCorrectionEffect effect;
    findParameter(effect.parameters(), "Distortion")->setValue(50.0f);
    auto in = ramp(8, 4);
    auto out = std::make_shared<Image_>(in->size(), TOLVA_RGB);
    // With a null image the call still succeeds and copies the input, although Distortion is set.
    EffectCallContext ctx(in, out, nullptr, {0, 0, 8, 4}, nullptr, nullptr);
    EXPECT_TRUE(effect.processImage(ctx));
    EXPECT_EQ(out->data()[5].r, 5.0f);
}

}  // namespace
}  // namespace vusk
