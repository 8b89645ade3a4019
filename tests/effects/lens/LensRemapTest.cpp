/*
 * Checks the point mapping and row sampling beneath the lens correction, without the effect around
 * them. A Remap supplies settings that change nothing; a test alters one or two of them, such as
 * the region or a curve, and runs all rows. Each row writes colours and coverage, and the shared
 * allCovered flag tells afterwards whether some pixel lay fully outside. The curve, distortion and
 * fit-scale functions are also called directly.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "effects/lens/LensRemap.h"

namespace vusk {
namespace {

// Owns the buffers that s points into. The vectors must not be resized and the object must not be
// copied while s is in use, or the raw pointers would refer to the wrong memory. The mask starts
// at -1, which is no valid coverage, so an unwritten entry is noticed.
struct Remap {
    std::vector<PixelRGB<float>> source, output;
    std::vector<float> mask;
    LensRemapSettings s;

    // Identity settings over a W x H source and an output of the same size.
    Remap(int W, int H, PixelRGB<float> colour = {0.5f, 0.5f, 0.5f})
        : source(static_cast<std::size_t>(W) * H, colour), output(source.size()), mask(source.size(), -1.0f) {
        s.region = {0, 0, static_cast<float>(W), static_cast<float>(H)};
        s.w = W;
        s.h = H;
        s.W = static_cast<float>(W);
        s.H = static_cast<float>(H);
        s.c = {s.W * 0.5f, s.H * 0.5f};
        s.f = std::min(s.c.x, s.c.y);
        s.pixels = source.data();
        s.pixelsWidth = W;
        s.pixelsHeight = H;
        s.mask = mask.data();
        s.output = output.data();
    }
    void run() {
        for (int y = 0; y < s.h; ++y) remapRow(s, y);
    }
};

TEST(LensRemap, IdentitySettingsKeepEveryPointAndPixel) {
    Remap r(9, 7);
    for (std::size_t i = 0; i < r.source.size(); ++i) r.source[i] = {i * 0.01f, i * 0.02f, 1.0f - i * 0.01f};
    for (_Point<float> p : {_Point<float>{0, 0}, _Point<float>{8.5f, 6.25f}, _Point<float>{-3, 20}}) {
        _Point<float> red, green, blue;
        mapOutputPoint(r.s, p, red, green, blue);
        EXPECT_FLOAT_EQ(green.x, p.x);
        EXPECT_FLOAT_EQ(green.y, p.y);
        EXPECT_EQ(red, green);
        EXPECT_EQ(blue, green);
    }
    r.run();
    for (std::size_t i = 0; i < r.source.size(); ++i) {
        EXPECT_FLOAT_EQ(r.output[i].r, r.source[i].r) << i;
        EXPECT_FLOAT_EQ(r.output[i].b, r.source[i].b) << i;
        EXPECT_EQ(r.mask[i], 1.0f);
    }
    EXPECT_TRUE(r.s.allCovered.load());
}

TEST(LensRemap, ManualPolynomialRefusesToFoldOver) {
    const _Point<float> centre{50, 40};
    struct Case {
        float k;
        bool valid;
    };
    for (const Case c : {Case{-0.0728f, true}, Case{-0.5f, false}, Case{0.17f, true}}) {
        _Point<float> corner{100, 80};  // n = (1, 1), r2 = 2
        // With r2 = 2 the factor is 1 + 2k. For -0.0728 it is 0.8544 and x becomes 92.72; for 0.17
        // it is 1.34 and x becomes 117. For -0.5 it is 0, which would drop the corner onto the
        // centre, so the call returns false and leaves the point at 100.
        const bool ok = applyLensDistortion(0, 0, corner, nullptr, nullptr, centre, c.k, 0, 1, false, 1);
        EXPECT_EQ(ok, c.valid) << c.k;
        const float expected = c.valid ? 50.0f + 50.0f * (1.0f + c.k * 2.0f) : 100.0f;
        EXPECT_NEAR(corner.x, expected, 1e-3f) << c.k;
    }
}

TEST(LensRemap, CoverageFallsOverOnePixelBeyondTheBorder) {
    struct Case {
        float x;
        float coverage;
    };
    // The last column is 9, so 9.5 is half a pixel beyond it and covers 0.5; the output is then
    // 0.2 + 0.8 * 0.5 = 0.6.
    const Case cases[] = {{9.0f, 1.0f}, {9.5f, 0.5f}, {10.0f, 0.0f}, {12.0f, 0.0f}, {-0.25f, 0.75f}, {-1.5f, 0.0f}};
    for (const auto& c : cases) {
        Remap r(10, 4, {1.0f, 1.0f, 1.0f});
        // One output pixel at the tested source column.
        r.s.w = 1;
        r.s.h = 1;
        r.s.region = {c.x, 1.0f, 1.0f, 1.0f};
        r.run();
        EXPECT_NEAR(r.mask[0], c.coverage, 1e-6f) << c.x;
        EXPECT_NEAR(r.output[0].g, 0.2f + (1.0f - 0.2f) * c.coverage, 1e-6f) << c.x;
        // Partial coverage, as at 9.5, leaves the flag set; coverage of 0 clears it.
        EXPECT_EQ(r.s.allCovered.load(), c.coverage > 0.0f) << c.x;
    }
}

TEST(LensRemap, OutsideSamplesGiveTheFillTimesTheGain) {
    Remap r(10, 10, {1.0f, 1.0f, 1.0f});
    const grfx::curve_t curve([](float x) { return 1.0f - 0.5f * x * x; });
    r.s.vignetteCurve = &curve;
    r.s.vignetteAmount = 1.0f;
    r.s.w = r.s.h = 1;
    r.s.region = {30.0f, 30.0f, 1.0f, 1.0f};
    r.run();
    const float gain = radialCurveGain(0, 0, {30.0f, 30.0f}, curve, r.s.c);
    EXPECT_GT(gain, 1.0f);
    EXPECT_NEAR(r.output[0].r, 0.2f * gain, 1e-5f);
    EXPECT_EQ(r.mask[0], 0.0f);
    EXPECT_FALSE(r.s.allCovered.load());
}

TEST(LensRemap, RadialCurves) {
    const grfx::curve_t zero(std::vector<float>{0.0f, 0.0f, 0.0f});
    EXPECT_EQ(radialCurveGain(0, 0, {3, 4}, zero, {1, 1}), 1.0f);
    // Samples 0, 1, 2: beyond its end the last segment continues (r = 2 reads 2).
    const grfx::curve_t line(std::vector<float>{0.0f, 1.0f, 2.0f});
    // The point is 200 right of the centre, which is r = 2 in units of 100. The curve gives 2
    // there, and the point moves by 2 * 2 to x = 304.
    _Point<float> p{300, 0};
    applyRadialCurveToPoint(0, 0, p, line, {100, 0});
    EXPECT_NEAR(p.x, 300.0f + 2.0f * 2.0f, 1e-4f);
    // Point and centre are relative to the origin, which changes nothing.
    _Point<float> q{300, 0};
    applyRadialCurveToPoint(25, -7, q, line, {100, 0});
    EXPECT_EQ(q, p);
}

TEST(LensRemap, FitScaleWithoutDistortionIsOne) {
    Remap r(40, 30);
    // The bottom middle, the corner and the right middle of the 40 x 30 source, any of which may
    // limit the fit.
    for (_Point<float> border : {_Point<float>{20, 30}, _Point<float>{40, 30}, _Point<float>{40, 15}})
        EXPECT_NEAR(findFitScale(r.s, border), 1.0, 0.001);
    r.s.k = 0.17f;  // barrel correction pulls the border in: the fit zooms in
    EXPECT_LT(findFitScale(r.s, {40, 30}), 1.0);
}

}  // namespace
}  // namespace vusk
