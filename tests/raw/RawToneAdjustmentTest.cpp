#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "core/ImageData.h"
#include "filters/ToneHelpers.h"
#include "frame/Log.h"
#include "raw/PhotoSamples.h"
#include "raw/RawToneAdjustment.h"

namespace vusk {
namespace {

using Pixels = std::vector<PixelARGB<float>>;

Pixels filled(int w, int h, float v) { return Pixels(static_cast<std::size_t>(w) * h, PixelARGB<float>(0, v, v, v)); }

// The photo as four-float pixels.
Pixels argbOf(const test::PhotoRGB& photo) {
    Pixels out(static_cast<std::size_t>(photo.width) * photo.height);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = PixelARGB<float>(7.0f, photo.rgb[3 * i], photo.rgb[3 * i + 1], photo.rgb[3 * i + 2]);
    return out;
}

// The photo's luma as grey pixels, on which the curves commute with the
// luminance of the fit's grid.
Pixels greyOf(const test::PhotoRGB& photo) {
    Pixels out = argbOf(photo);
    for (auto& p : out) p.r = p.g = p.b = 0.299f * p.r + 0.587f * p.g + 0.114f * p.b;
    return out;
}

// The exact inverse of the forward tone: the rendering that the adjustment
// turns into the given pixels.
Pixels untoned(const Pixels& target, const RawToneAdjustment& t) {
    Pixels out = target;
    for (auto& p : out)
        for (float* v : {&p.r, &p.g, &p.b}) {
            *v = contrastCurve(*v, -t.contrast);
            *v = brightnessCurve(*v, -t.brightness);
            *v = (*v + 0.001f) / t.gain - 0.001f;
        }
    return out;
}

TEST(RawToneAdjustmentTest, ContrastCurveValues) {
    struct Case {
        float x, k, expected;
    };
    const Case cases[] = {{0.25f, 1.0f, 0.125f}, {0.75f, 1.0f, 0.875f}, {0.5f, 0.7f, 0.5f},    {1.5f, 1.0f, 1.5f},
                          {1.5f, -0.6f, 1.5f},   {-0.2f, 1.0f, -0.2f},  {-0.2f, -0.3f, -0.2f}, {0.3f, 0.0f, 0.3f}};
    for (const auto& c : cases) EXPECT_NEAR(contrastCurve(c.x, c.k), c.expected, 1e-6f) << c.x << " " << c.k;
}

TEST(RawToneAdjustmentTest, ContrastCurveOfMinusKUndoesK) {
    for (float k : {-0.9f, -0.4f, 0.0f, 0.3f, 1.0f, 2.0f})
        for (float x : {-0.5f, 0.0f, 0.1f, 0.33f, 0.5f, 0.62f, 0.9f, 1.0f, 1.7f})
            EXPECT_NEAR(contrastCurve(contrastCurve(x, k), -k), x, 2e-6f) << x << " " << k;
}

TEST(RawToneAdjustmentTest, RevertAfterApplyIsOffByTheGainOffset) {
    const RawToneAdjustment t{2.0f, 0.0f, 0.0f};
    float r = 0.5f, g = 0.5f, b = 0.5f;
    applyRawTone(&t, r, g, b);
    revertRawTone(&t, r, g, b);
    for (float v : {r, g, b}) EXPECT_NEAR(v, 0.4995f, 1e-6f);
}

TEST(RawToneAdjustmentTest, RawGainFromTheBrightestBin) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float highlight;
        float expected;
    };
    const Case cases[] = {
        {"bin 128", 128.5f / 255.0f, 2.0f},
        {"bin 64, capped", 64.5f / 255.0f, 3.0f},
        {"negative counts in bin 255", -0.5f, 256.0f / 255.0f},
        {"NaN counts in bin 255", nan, 256.0f / 255.0f},
        {"above the scale", 4.0f, 256.0f / 255.0f},
    };
    for (const auto& c : cases) {
        Pixels px = filled(64, 48, 0.0f);
        // Darker pixels everywhere, the highlight in one colour of a few pixels.
        for (auto& p : px) p.r = p.g = p.b = 0.01f;
        for (int i = 0; i < 5; ++i) px[100 * i].r = px[100 * i].g = px[100 * i].b = c.highlight;
        EXPECT_FLOAT_EQ(estimateRawGain(px.data(), 64, 48), c.expected) << c.name;
    }
    Pixels black = filled(64, 48, 0.0f);
    EXPECT_FLOAT_EQ(estimateRawGain(black.data(), 64, 48), 1.0f);
    EXPECT_FLOAT_EQ(estimateRawGain(nullptr, 0, 0), 1.0f);
}

TEST(RawToneAdjustmentTest, HighlightsBelowTheThresholdCountDoNotDecide) {
    // 45200 pixels: the threshold is 1 pixel.
    const int w = 226, h = 200;
    Pixels px = filled(w, h, 64.5f / 255.0f);
    px[0].r = 0.9f;  // exactly the threshold: not more
    EXPECT_FLOAT_EQ(estimateRawGain(px.data(), w, h), 3.0f);
    px[1].r = 0.9f;
    EXPECT_FLOAT_EQ(estimateRawGain(px.data(), w, h), 256.0f / 229.0f);
}

TEST(RawToneAdjustmentTest, NullReferenceOnlyAppliesTheGain) {
    Pixels px = filled(16, 8, 0.3f);
    px[5].g = 128.5f / 255.0f;
    const RawToneAdjustment t = estimateRawBrightnessContrast(px.data(), 16, 8, nullptr, 0, 0);
    EXPECT_FLOAT_EQ(t.gain, 2.0f);
    EXPECT_EQ(t.brightness, 0.0f);
    EXPECT_EQ(t.contrast, 0.0f);
    EXPECT_FLOAT_EQ(px[0].r, 0.301f * 2.0f - 0.001f);
    EXPECT_EQ(px[0].a, 0.0f);
}

TEST(RawToneAdjustmentTest, FitRecoversAKnownBrightnessAndContrast) {
    VUSK_REQUIRE_TESTDATA(path, "photos/oiio_tahoe-gps.jpg");
    const test::PhotoRGB photo = test::loadPhotoRGB(path, 200);
    const Pixels reference = greyOf(photo);
    // The search ends at its last midpoint, which the slope test between x and
    // x + step places about half a step left of the minimum, give or take the
    // final interval of 1/128: one and a half steps bound it.
    constexpr float kTolerance = 0.015f;
    struct Case {
        float brightness, contrast;
    };
    const Case cases[] = {{0.3f, 0.0f}, {0.62f, 0.0f}, {0.0f, 0.4f}, {0.0f, 0.85f}, {0.0f, 0.0f}};
    for (const Case c : cases) {
        const Pixels rendering = untoned(reference, {1.0f, c.brightness, c.contrast});
        float fit[2] = {-1.0f, -1.0f};
        estimateBrightnessContrast(reference.data(), rendering.data(), photo.width, photo.height, fit);
        EXPECT_NEAR(fit[0], c.brightness, kTolerance) << c.brightness << " " << c.contrast;
        EXPECT_NEAR(fit[1], c.contrast, kTolerance) << c.brightness << " " << c.contrast;
        EXPECT_GE(fit[0], 0.0f);
        EXPECT_GE(fit[1], 0.0f);
    }
}

TEST(RawToneAdjustmentTest, DarkenedFlattenedRenderingIsMatchedToItsReference) {
    VUSK_REQUIRE_TESTDATA(path, "photos/libtiffpic_pc260001.tif");
    const test::PhotoRGB photo = test::loadPhotoRGB(path, 240);
    const Pixels reference = argbOf(photo);
    const RawToneAdjustment known{2.0f, 0.2f, 0.3f};
    Pixels rendering = untoned(reference, known);
    // Black would fall just below 0, which the gain estimate counts as a highlight.
    for (auto& p : rendering)
        for (float* v : {&p.r, &p.g, &p.b}) *v = std::max(*v, 0.0f);
    // The rendering is larger than the reference, as a raw is beside its preview.
    const int w = photo.width, h = photo.height;
    Pixels large(static_cast<std::size_t>(2 * w) * 2 * h);
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x) large[static_cast<std::size_t>(y) * 2 * w + x] = rendering[(y / 2) * w + x / 2];
    Pixels copy = large;

    // The log lines reach standard output through a console stream, which
    // goes with the log's shutdown: a test run after this one in the same
    // process meets the log as it found it.
    processLog().Initialize();
    processLog().SetVerbosity(0);
    processLog().CreateDebugOutputStream();
    testing::internal::CaptureStdout();
    const RawToneAdjustment t = estimateRawBrightnessContrast(large.data(), 2 * w, 2 * h, reference.data(), w, h);
    processLog().Flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    processLog().Shutdown();
    char expected[128];
    std::snprintf(expected, sizeof expected, "[Raw opening] brightness: %f", static_cast<double>(t.brightness));
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    std::snprintf(expected, sizeof expected, "[Raw opening] contrast: %f", static_cast<double>(t.contrast));
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    EXPECT_LT(printed.find("brightness"), printed.find("contrast")) << printed;
    // Brightness is searched with contrast 0 and on colour, so the pair is not
    // the one that made the rendering; the fit must still bring it close.
    EXPECT_NEAR(t.gain, known.gain, 0.05f);
    EXPECT_GT(t.brightness, 0.0f);
    EXPECT_GT(t.contrast, 0.0f);
    double gainOnly = 0.0, fitted = 0.0, tableError = 0.0;
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 2 * w + x;
            const PixelARGB<float>& ref = reference[(y / 2) * w + x / 2];
            PixelARGB<float> p = copy[i];
            const RawToneAdjustment gain{t.gain, 0.0f, 0.0f};
            applyRawTone(&gain, p.r, p.g, p.b);
            gainOnly += std::fabs(p.g - ref.g);
            fitted += std::fabs(large[i].g - ref.g);
            // The rendering ends as applyRawTone of itself, through tables.
            p = copy[i];
            applyRawTone(&t, p.r, p.g, p.b);
            tableError = std::max({tableError, static_cast<double>(std::fabs(large[i].r - p.r)),
                                   static_cast<double>(std::fabs(large[i].g - p.g)),
                                   static_cast<double>(std::fabs(large[i].b - p.b))});
            ASSERT_EQ(large[i].a, 7.0f);
        }
    EXPECT_LT(fitted, 0.5 * gainOnly);
    EXPECT_LT(tableError, 2e-3);
}

TEST(RawToneAdjustmentTest, EmptyImagesAndGridsKeepTheParametersAtZero) {
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{0, 0}, Case{0, 5}, Case{5, 0}, Case{1024, 1}}) {
        Pixels a = filled(c.w, c.h, 0.2f), b = filled(c.w, c.h, 0.5f);
        float fit[2] = {-1.0f, -1.0f};
        estimateBrightnessContrast(a.data(), b.data(), c.w, c.h, fit);
        EXPECT_EQ(fit[0], 0.0f) << c.w << "x" << c.h;
        EXPECT_EQ(fit[1], 0.0f) << c.w << "x" << c.h;
    }
    float brightness = 0.0f, contrast = 0.0f;
    const ToneFitGrids empty{0, 0, nullptr, nullptr, &brightness, &contrast};
    EXPECT_TRUE(std::isnan(toneFitError(empty)));
}

TEST(RawToneAdjustmentTest, SumsBecomeMeansWhereCellsHoldPixels) {
    std::vector<float> sums = {6.0f, 5.0f, 0.0f, 9.0f, 1.0f, 2.0f};
    const std::vector<float> counts = {3.0f, 2.0f, 0.0f, 3.0f, 1.0f, 4.0f};
    divideSumsByCounts(sums.data(), counts.data(), 3, 2);
    EXPECT_EQ(sums, (std::vector<float>{2.0f, 2.5f, 0.0f, 3.0f, 1.0f, 0.5f}));
}

TEST(RawToneAdjustmentTest, ImageOperationsEqualTheTripleOperations) {
    auto source = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(7, 5), SRGB);
    for (int i = 0; i < 35; ++i) source->data()[i] = PixelRGB<float>(i / 30.0f, 1.1f - i / 40.0f, -0.05f + i / 50.0f);
    const RawToneAdjustment t{1.7f, 0.35f, 0.6f};
    auto forward = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(7, 5), SRGB);
    auto back = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(8, 5), SRGB);
    applyRawToneToImage(source, forward, &t);
    revertRawToneOnImage(forward, back, &t);
    for (int i = 0; i < 35; ++i) {
        PixelRGB<float> p = source->data()[i];
        applyRawTone(&t, p.r, p.g, p.b);
        EXPECT_EQ(forward->data()[i], p) << i;
        revertRawTone(&t, p.r, p.g, p.b);
        EXPECT_EQ(back->data()[i], p) << i;
    }
    auto small = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(3, 3), PixelRGB<float>(9.0f), SRGB);
    const std::string err = test::captureStderr([&] { applyRawToneToImage(source, small, &t); });
    EXPECT_NE(err.find("applyRawToneToImage"), std::string::npos);
    EXPECT_EQ(small->data()[0], PixelRGB<float>(9.0f));
}

}  // namespace
}  // namespace vusk
