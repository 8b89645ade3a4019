/*
 * Checks the tone curve that brings one frame onto another, from the single value up to whole
 * images. The neutral settings must give the input back, first through toneMatchCurve and then
 * through applyToneMatch with its encoding and decoding. fitToneMatch and matchTone are then tried
 * on two exposures of one photo, and searchBrightnessContrast on a curve whose answer is known.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "filters/ToneHelpers.h"
#include "hdr/BracketFixtures.h"
#include "hdr/ToneMatch.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;

TEST(ToneMatch, NeutralCurveIsTheIdentity) {
    for (float pivot : {0.4f, 0.5f, 0.8f}) {
        // With gain and contrast at 1 and no curve blend, the pivot must make no difference, so
        // several are tried.
        const ToneMatch neutral{1.0f, 1.0f, pivot, 0.0f};
        for (int i = 0; i <= 1000; ++i) {
            const float x = i / 1000.0f;
            EXPECT_NEAR(toneMatchCurve(x, neutral), x, 4.0f / 65535.0f) << "pivot " << pivot << " x " << x;
            EXPECT_EQ(toneMatchBlend(x, 0.0f), x);
        }
        // The part above 1 passes through; each of the two table lookups is
        // quantised to steps of 1/65535, a few steps in all where the curve is steep.
        EXPECT_NEAR(toneMatchCurve(1.75f, neutral), 1.75f, 4.0f / 65535.0f);
    }
    // The raised cosine goes through 0, 0.5 and 1.
    EXPECT_NEAR(toneMatchBlend(0.0f, 1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(toneMatchBlend(0.5f, 1.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(toneMatchBlend(1.0f, 1.0f), 1.0f, 1e-6f);
    // The curve is S-shaped and lies under the diagonal in its lower half: (1 - cos(pi / 4)) / 2
    // is about 0.146.
    EXPECT_LT(toneMatchBlend(0.25f, 1.0f), 0.25f);
}

TEST(ToneMatch, ApplyingANeutralMatchKeepsThePixels) {
    // Up to 0.69 both the encoding and the decoding stay below their knees;
    // above it the curves' straight extensions are used, and the part above
    // 1 passes through the match.
    std::vector<Px> pixels = {{0.0f, 0.1f, 0.5f}, {0.69f, 0.3f, 0.02f}, {-0.3f, 1.6f, 3.0f}};
    const ToneMatch neutral{1.0f, 1.0f, 0.5f, 0.0f};
    applyToneMatch(nullptr, pixels.data(), 3, 1, &neutral);
    const std::vector<Px> expected = {{0.0f, 0.1f, 0.5f}, {0.69f, 0.3f, 0.02f}, {0.0f, 1.6f, 3.0f}};
    // The first two pixels stay below the knees and get a tight tolerance. The third is judged
    // apart: its negative channel comes out as 0, and the two above 1 get a wider one for the
    // straight extensions.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(pixels[i].r, expected[i].r, 2e-3f) << i;
        EXPECT_NEAR(pixels[i].g, expected[i].g, 2e-3f) << i;
        EXPECT_NEAR(pixels[i].b, expected[i].b, 2e-3f) << i;
    }
    EXPECT_NEAR(pixels[2].r, 0.0f, 1e-6f);
    EXPECT_NEAR(pixels[2].g, 1.6f, 0.05f);
    EXPECT_NEAR(pixels[2].b, 3.0f, 0.15f);
}

TEST(ToneMatch, MatchBringsADarkerFrameOntoTheBrighter) {
    const auto photo = test::tahoePhoto(200);
    if (!photo) GTEST_SKIP() << "test data photos/oiio_tahoe-gps.jpg not found under " << test::testDataDir();
    const auto linear = test::linearised(*photo);
    // Both frames pass through the same exposing and linearising, so they differ by the 1.5 stops
    // and not by the round trip itself.
    const auto bright = test::linearised(*test::exposed(*linear, 0.0));
    auto dark = test::linearised(*test::exposed(*linear, -1.5));
    // Captures by reference, so the call after matchTone sees the pixels it changed in dark.
    auto meanDifference = [&] {
        double sum = 0.0;
        for (unsigned long long i = 0; i < bright->area(); ++i)
            sum += std::fabs(bright->data()[i].g - dark->data()[i].g);
        return sum / static_cast<double>(bright->area());
    };
    const double before = meanDifference();
    ToneMatch fit;
    fitToneMatch(bright->data(), dark->data(), bright->width(), bright->height(), &fit);
    EXPECT_GT(fit.gain, 1.0f);
    for (float v : {fit.gain, fit.contrast, fit.pivot, fit.curveBlend}) EXPECT_TRUE(std::isfinite(v));
    matchTone(bright->data(), dark->data(), bright->width(), bright->height());
    EXPECT_LT(meanDifference(), before * 0.35) << "before " << before;
}

TEST(ToneMatch, EmptyImagesKeepTheStartValues) {
    ToneMatch fit{};
    // With a width of 0 there is no pixel to read, so null images are allowed and the fit must
    // still be filled in.
    fitToneMatch(nullptr, nullptr, 0, 10, &fit);
    EXPECT_EQ(fit.gain, kToneMatchStart.gain);
    EXPECT_EQ(fit.curveBlend, kToneMatchStart.curveBlend);
}

TEST(ToneMatch, BrightnessContrastSearch) {
    std::vector<float> source, target;
    for (int i = 0; i < 64; ++i) {
        // The 64 samples form the 8 x 8 grids below. The target is the source at brightness 0.3,
        // which is the answer the search should find.
        source.push_back(i / 63.0f);
        target.push_back(brightnessCurve(i / 63.0f, 0.3f));
    }
    int rows = 8, columns = 8;
    float* targetGrid = target.data();
    float* sourceGrid = source.data();
    float brightness = 0.0f, contrast = 0.0f;
    // The context holds pointers, so the search and the curve it evaluates share the same
    // brightness variable that is passed as the result.
    BrightnessContrastFitContext context{&rows, &columns, &targetGrid, &sourceGrid, &brightness, &contrast};
    BrightnessContrastFitContext* handle = &context;

    struct Case {
        float lo, hi;
        float start;
        float expected;
        float tolerance;
    };
    // An empty range, and one narrower than the step of 0.01, leave the start value alone. The
    // full range must land within one and a half steps of 0.3.
    for (const Case& c : {Case{0.4f, 0.4f, 0.77f, 0.77f, 0.0f}, Case{0.0f, 0.005f, -1.0f, -1.0f, 0.0f},
                          Case{0.0f, 1.0f, 0.0f, 0.3f, 0.015f}}) {
        brightness = c.start;
        searchBrightnessContrast(&handle, c.lo, c.hi, 0.01f, &brightness);
        EXPECT_NEAR(brightness, c.expected, c.tolerance) << c.lo << ".." << c.hi;
    }
    EXPECT_EQ(contrast, 0.0f);
}

}  // namespace
}  // namespace vusk
