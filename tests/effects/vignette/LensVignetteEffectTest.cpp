// The lens vignette measured in the whole picture's pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "color/SCurve.h"
#include "effects/EffectRun.h"
#include "effects/vignette/LensVignetteEffect.h"

namespace vusk {
namespace {

using namespace test;

// The rect says which part of the source picture the input shows; input and rect may differ in
// size, as in a preview. A null source is allowed and is used below to test the fallback.
std::shared_ptr<RgbImage> runOn(LensVignetteEffect& effect, std::shared_ptr<const RgbImage> in, const _Rect<int>& rect,
                                std::shared_ptr<Image> source) {
    EffectCallContext ctx = callOn(std::move(in), rect, std::move(source));
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

// Region, input and source all have one size here, so an input pixel is a picture pixel. The other
// tests use this as their reference.
std::shared_ptr<RgbImage> runWhole(LensVignetteEffect& effect, const std::shared_ptr<const RgbImage>& in) {
    return runOn(effect, in, in->rect(), fakeSourceImage(in->width(), in->height()));
}

TEST(LensVignetteEffect, CentreKeepsItsColourAndSquareCornersTakeTheFullChange) {
    struct Case {
        float amount, midpoint;
    };
    const Case cases[] = {{-100, -100}, {-60, 0}, {100, 50}, {40, 100}};
    // An odd side gives a pixel exactly at the centre, (4, 4), where the change must be nothing at
    // all, hence the exact comparison.
    const auto in = makeRandomImage(9, 9, 3, 0.05f, 0.95f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " " << c.midpoint);
        LensVignetteEffect effect;
        setSlider(effect, "Amount", c.amount);
        setSlider(effect, "Midpoint", c.midpoint);
        const auto out = runWhole(effect, in);
        EXPECT_EQ(out->at(4, 4), in->at(4, 4));
        for (auto [x, y] : {std::pair{0, 0}, {8, 0}, {0, 8}, {8, 8}}) {
            const PixelRGB<float> p = in->at(x, y);
            // The gain runs from 0.75 at Amount -100 through 1 at 0 to 1.3 at 100. Midpoint does
            // not enter the expected value: it may shape the falloff, but not the change at the
            // corners of a square picture.
            const float g = mapParameterValue(effect.parameters(), "Amount", 0.75f, 1.3f, 1.0f);
            expectPixelNear(out->at(x, y),
                            {applySCurveGain(p.r, g, 0.9f, 0.5f), applySCurveGain(p.g, g, 0.9f, 0.5f),
                             applySCurveGain(p.b, g, 0.9f, 0.5f)},
                            1e-6f);
        }
    }
}

TEST(LensVignetteEffect, LandscapeCornersNeverTakeTheFullChange) {
    const auto in = makeImage(12, 6, PixelRGB<float>(0.6f));
    LensVignetteEffect effect;
    setSlider(effect, "Amount", -100);
    setSlider(effect, "Midpoint", -100);
    const auto out = runWhole(effect, in);
    // The corners must land strictly between the untouched 0.6 and this fully darkened value. The
    // margin of 1e-4 keeps a rounding difference from passing as a weaker change.
    const float full = applySCurveGain(0.6f, 0.75f, 0.9f, 0.5f);
    for (auto [x, y] : {std::pair{0, 0}, {11, 0}, {0, 5}}) {
        EXPECT_LT(out->at(x, y).g, 0.6f);
        EXPECT_GT(out->at(x, y).g, full + 1e-4f);
    }
}

TEST(LensVignetteEffect, PreviewOfARegionMatchesTheFullRun) {
    const auto full = makeRandomImage(16, 12, 5);
    LensVignetteEffect effect;
    setSlider(effect, "Amount", -80);
    setSlider(effect, "Midpoint", -40);
    const auto whole = runWhole(effect, full);
    // The region (8, 4, 8, 8) at half size: input pixel (x, y) shows (8 + 2x, 4 + 2y).
    const auto preview = makeImage(4, 4, [&](int x, int y) { return full->at(8 + 2 * x, 4 + 2 * y); });
    // The effect must work out positions from the region and the source size. Measured in the
    // preview's own pixels the centre would fall inside the 4 x 4 image, while in the picture it
    // is at the middle of 16 x 12, near the region's left edge. The last preview pixel, (3, 3),
    // shows picture pixel (14, 10).
    const auto out = runOn(effect, preview, {8, 4, 8, 8}, fakeSourceImage(16, 12));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) expectPixelNear(out->at(x, y), whole->at(8 + 2 * x, 4 + 2 * y), 1e-5f);
}

TEST(LensVignetteEffect, KeepsTheExcessAboveOneAndNeverGoesBelowZero) {
    const auto in =
        makeImage(9, 9, [](int x, int y) { return PixelRGB<float>(1.5f, 1.0f, (x + y) % 2 ? 0.0f : 1e-4f); });
    for (float amount : {-100.0f, 100.0f}) {
        LensVignetteEffect effect;
        setSlider(effect, "Amount", amount);
        const auto out = runWhole(effect, in);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                const PixelRGB<float> p = out->at(x, y);
                // Red is 1.5 and green 1.0, so both enter the curve as 1 and red gets its excess
                // of 0.5 back afterwards. The difference therefore stays 0.5 whatever the weight
                // at that pixel.
                EXPECT_NEAR(p.r - p.g, 0.5f, 1e-5f) << x << "," << y;
                // Blue is 0 or 1e-4, close enough to black that a small undershoot of the curve
                // would show as a negative value.
                EXPECT_GE(p.b, 0.0f);
            }
    }
}

TEST(LensVignetteEffect, WithoutASourceOrRegionTheInputIsTheWholePicture) {
    const auto in = makeRandomImage(10, 7, 8);
    LensVignetteEffect effect;
    setSlider(effect, "Amount", -70);
    const auto want = runWhole(effect, in);
    // An empty rect, the exact rect and one with a negative width must all fall back to the
    // input's own size when there is no source.
    const _Rect<int> rects[] = {{0, 0, 0, 0}, {0, 0, 10, 7}, {0, 0, -3, 7}};
    for (const auto& rect : rects) {
        const auto got = runOn(effect, in, rect, nullptr);
        for (unsigned long long i = 0; i < in->area(); ++i) ASSERT_EQ(got->data()[i], want->data()[i]) << i;
    }
    // A region of no size, with a source, counts as no region at all.
    const auto got = runOn(effect, in, {3, 3, 0, 0}, fakeSourceImage(100, 100));
    // Had the 100 x 100 source been used, the centre would lie near (50, 50), far outside this 10
    // x 7 input, and the pixels would differ from the reference.
    for (unsigned long long i = 0; i < in->area(); ++i) ASSERT_EQ(got->data()[i], want->data()[i]) << i;
}

TEST(LensVignetteEffect, AnySizeGivesAnOutputOfThatSize) {
    // With a side of one pixel the distance from centre to edge can shrink to 0, and a division by
    // it would give infinity or NaN. The darkening amount also means no pixel may come out
    // brighter than its 0.5 input.
    for (auto [w, h] : {std::pair{1, 1}, {1, 5}, {7, 1}, {2, 2}}) {
        LensVignetteEffect effect;
        setSlider(effect, "Amount", -100);
        const auto in = makeImage(w, h, PixelRGB<float>(0.5f));
        const auto out = runWhole(effect, in);
        for (unsigned long long i = 0; i < in->area(); ++i) {
            EXPECT_TRUE(std::isfinite(out->data()[i].g)) << w << "x" << h;
            EXPECT_LE(out->data()[i].g, 0.5f + 1e-6f);
        }
    }
}

}  // namespace
}  // namespace vusk
