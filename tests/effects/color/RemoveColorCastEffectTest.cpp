/*
 * Exercises colour cast removal on small synthetic images and on photos given a known cast.
 * Helpers build a warm-tinted input, an effect with its three sliders set, and an output filled
 * with -5, then run the one over the other. Method selection is proven by comparing a full run
 * with a direct call of the expected member function. The averaging and the merging of control
 * points are free functions and are tested without an effect. Sliders have to be set before the
 * run, since the method, strength and colour come from them.
 */
#include "effects/color/RemoveColorCastEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "color/ColorConversions.h"
#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "filters/PixelLoops.h"
#include "io/Image.h"
#include "processing/EffectFactory.h"
#include "reader/ImageReader.h"

namespace vusk {
namespace {

using test::makeImage;
using test::RgbImage;
using test::setSlider;

// Warm-tinted texture: its average is far from grey.
std::shared_ptr<RgbImage> castImage(int w = 24, int h = 12) {
    // The green value v takes eleven levels from 0.2 to 0.8 in steps of 0.06, while red is 1.25 v
    // and blue 0.7 v. The brightest level gives (1.0, 0.8, 0.56), so red just reaches 1 and the
    // ratio between the channels is the same in every pixel; the clamp only catches rounding.
    return makeImage(w, h, [](int x, int y) {
        const float v = 0.2f + 0.6f * float((x * 7 + y * 3) % 11) / 10.0f;
        return PixelRGB<float>(std::min(v * 1.25f, 1.0f), v, v * 0.7f);
    });
}

// The sliders are addressed by name, so these strings must match the effect's parameter names. The
// colour defaults to 0 for tests in which it plays no part.
RemoveColorCastEffect effectWith(float method, float amount, float color = 0.0f) {
    RemoveColorCastEffect effect;
    setSlider(effect, "RemovalMethod", method);
    setSlider(effect, "Amount", amount);
    setSlider(effect, "Color", color);
    return effect;
}

// Without a second image the effect gets a null one and has to measure the input itself. A failed
// run is recorded as a test failure here, yet the output is still returned, so the caller's pixel
// checks go on.
std::shared_ptr<RgbImage> run(RemoveColorCastEffect& effect, const std::shared_ptr<const RgbImage>& in,
                              const std::shared_ptr<const RgbImage>& second = nullptr) {
    // -5 lies outside the range of the test images, so a pixel the effect leaves unwritten shows
    // up in the comparison.
    auto out = makeImage(in->width(), in->height(), PixelRGB<float>(-5.0f));
    EffectCallContext ctx(in, out, second, in->rect(), nullptr, nullptr);
    EXPECT_TRUE(effect.processImageWrapper(ctx));
    return out;
}

// The slider value is cut into ranges that include their lower end: 0 to below 5 is the average, 5
// to below 15 the curves, 15 to below 25 the hue method. The cases sit on both sides of each
// border, so a border moved by a tenth is noticed.
TEST(RemoveColorCastEffect, MethodValuesSelectTheirMethodAndTheRestIsRefused) {
    const auto in = castImage();
    using Member =
        bool (RemoveColorCastEffect::*)(RemoveColorCastEffect::ConstImagePtr, RemoveColorCastEffect::ImagePtr,
                                        RemoveColorCastEffect::ConstImagePtr, _Rect<int>, std::shared_ptr<Image>);
    struct Case {
        float method;
        Member member;  // null: refused
    };
    const Case cases[] = {
        {0.0f, &RemoveColorCastEffect::removeCastAverage},
        {4.9f, &RemoveColorCastEffect::removeCastAverage},
        {5.0f, &RemoveColorCastEffect::removeCastCurves},
        {14.9f, &RemoveColorCastEffect::removeCastCurves},
        {15.0f, &RemoveColorCastEffect::removeCastWithHue},
        {24.9f, &RemoveColorCastEffect::removeCastWithHue},
        {25.0f, nullptr},
        {100.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        RemoveColorCastEffect effect = effectWith(c.method, 70.0f, 200.0f);
        auto out = makeImage(in->width(), in->height(), PixelRGB<float>(-5.0f));
        EffectCallContext ctx(in, out, nullptr, in->rect(), nullptr, nullptr);
        bool ok = false;
        const std::string err = test::captureStderr([&] { ok = effect.processImage(ctx); });
        if (!c.member) {
            EXPECT_FALSE(ok);
            // One reason in words for the user, no line of its own on the terminal.
            EXPECT_NE(effect.failureReason().find("selects no removal method: values from 0 to below 25 do"),
                      std::string::npos)
                << effect.failureReason();
            EXPECT_EQ(err, "");
            // A refused method must leave the output alone, so every pixel still holds the fill
            // value.
            for (std::size_t i = 0; i < out->area(); ++i) ASSERT_EQ(out->data()[i], PixelRGB<float>(-5.0f));
            continue;
        }
        EXPECT_TRUE(ok);
        // The reference comes from calling the member function on the same effect object, so both
        // results use the same amount of 70 and colour of 200 and can differ only in the method
        // chosen.
        auto direct = makeImage(in->width(), in->height());
        EXPECT_TRUE((effect.*c.member)(in, direct, nullptr, in->rect(), nullptr));
        for (std::size_t i = 0; i < out->area(); ++i) test::expectPixelNear(out->data()[i], direct->data()[i], 1e-6f);
    }
}

TEST(RemoveColorCastEffect, NoAmountCopiesAndAGreyAverageChangesNothing) {
    // Two complementary halves: the average is grey 0.5.
    const auto grey = makeImage(16, 8, [](int x, int) {
        // Red averages (0.3 + 0.7) / 2 = 0.5 over the two halves, blue likewise, and green is 0.5
        // everywhere. Each pixel is strongly coloured, so a method that judged single pixels
        // instead of the average would change the image.
        return x < 8 ? PixelRGB<float>(0.3f, 0.5f, 0.7f) : PixelRGB<float>(0.7f, 0.5f, 0.3f);
    });
    const auto cast = castImage();
    struct Case {
        const char* name;
        float method, amount;
        std::shared_ptr<RgbImage> input;
        float tol;
    };
    // Amount 0 has to return the input exactly, hence the tolerance of 0. The grey average runs at
    // full amount through the real arithmetic and is allowed a rounding error of 1e-4.
    const Case cases[] = {
        {"average, amount 0", 0.0f, 0.0f, cast, 0.0f},
        {"curves, amount 0", 10.0f, 0.0f, cast, 0.0f},
        {"hue, amount 0", 20.0f, 0.0f, cast, 0.0f},
        {"average of a grey average", 0.0f, 100.0f, grey, 1e-4f},
        {"hue of a grey average", 20.0f, 100.0f, grey, 1e-4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveColorCastEffect effect = effectWith(c.method, c.amount, 120.0f);
        const auto out = run(effect, c.input);
        for (std::size_t i = 0; i < out->area(); ++i) test::expectPixelNear(out->data()[i], c.input->data()[i], c.tol);
    }
}

// The pixels come from the first image and the measured average from the second. A grey second
// image therefore leaves the tinted input as it was, although the same effect without it changes
// the tint.
TEST(RemoveColorCastEffect, TheSecondInputSuppliesTheStatistics) {
    const auto cast = castImage();
    // At 4 x 2 this is smaller than the 24 x 12 input, so the second image need not match the
    // first in size.
    const auto grey = makeImage(4, 2, PixelRGB<float>(0.5f));
    RemoveColorCastEffect effect = effectWith(0.0f, 100.0f);
    const auto measuredOnGrey = run(effect, cast, grey);
    for (std::size_t i = 0; i < cast->area(); ++i)
        test::expectPixelNear(measuredOnGrey->data()[i], cast->data()[i], 5e-4f);
    const auto measuredOnItself = run(effect, cast);
    // Pixel 3 has v = 0.8 and thus blue 0.56. The change asked for here shows that the unchanged
    // result above came from the grey statistics and not from an effect that does nothing.
    EXPECT_GT(std::fabs(measuredOnItself->data()[3].b - cast->data()[3].b), 0.02f);
}

TEST(RemoveColorCastEffect, AverageIsSummedWithoutDriftAndSkipsNaN) {
    // Enough pixels that a single-precision running sum would stop growing.
    const auto large = makeImage(2048, 1024, PixelRGB<float>(0.3f, 0.55f, 0.7f));
    // The image has 2^21 pixels, so blue sums to about 1.47 million. Floats of that size are 0.125
    // apart, and each added 0.7 would count as 0.75, far outside the 1e-6 allowed below.
    PixelRGB<float> average;
    ASSERT_TRUE(averageColor(*large, average));
    test::expectPixelNear(average, PixelRGB<float>(0.3f, 0.55f, 0.7f), 1e-6f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One NaN channel drops the whole pixel. Green is then (0.4 + 0.6) / 2 = 0.5; had the zeros of
    // the middle pixel been counted it would be 0.333.
    const auto holed = test::pixelRow({{0.2f, 0.4f, 0.6f}, {nan, 0.0f, 0.0f}, {0.4f, 0.6f, 0.8f}});
    ASSERT_TRUE(averageColor(*holed, average));
    test::expectPixelNear(average, PixelRGB<float>(0.3f, 0.5f, 0.7f), 1e-6f);
    // With no pixel left to count there is no average, and the function reports that by returning
    // false.
    EXPECT_FALSE(averageColor(*test::pixelRow({{nan, nan, nan}}), average));
}

// In a one-colour image the darkest, average and brightest colours coincide, which leaves a curve
// no spread to work with. Black and white add the ends of the range.
TEST(RemoveColorCastEffect, CurvesKeepAUniformImageUniform) {
    for (const PixelRGB<float> colour :
         {PixelRGB<float>(0.6f, 0.4f, 0.3f), PixelRGB<float>(0.0f), PixelRGB<float>(1.0f)}) {
        RemoveColorCastEffect effect = effectWith(10.0f, 100.0f);
        const auto in = makeImage(12, 6, colour);
        const auto out = run(effect, in);
        for (std::size_t i = 1; i < out->area(); ++i) ASSERT_EQ(out->data()[i], out->data()[0]) << i;
        // The comparisons also fail for NaN, so this rules out a division by a zero spread
        // reaching the output.
        for (float v : {out->data()[0].r, out->data()[0].g, out->data()[0].b}) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
    }
}

TEST(RemoveColorCastEffect, ControlPointsCloserThanATenThousandthMerge) {
    using Points = std::vector<std::pair<float, float>>;
    struct Case {
        const char* name;
        Points in, out;
    };
    // Points come back sorted by their first value, and close ones are replaced by their mean: 0.1
    // and 0.10005 are 0.00005 apart and become (0.100025, 0.25). When everything falls into one
    // point the list comes back empty, so a caller has to handle having no curve.
    const Case cases[] = {
        {"three distinct, sorted",
         {{0.8f, 1.0f}, {0.1f, 0.0f}, {0.45f, 0.5f}},
         {{0.1f, 0.0f}, {0.45f, 0.5f}, {0.8f, 1.0f}}},
        {"two merged", {{0.1f, 0.0f}, {0.10005f, 0.5f}, {0.9f, 1.0f}}, {{0.100025f, 0.25f}, {0.9f, 1.0f}}},
        {"all in one point", {{0.4f, 0.0f}, {0.4f, 0.5f}, {0.40002f, 1.0f}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Points got = distinctControlPoints(c.in);
        ASSERT_EQ(got.size(), c.out.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.out[i].first, 1e-6f);
            EXPECT_NEAR(got[i].second, c.out[i].second, 1e-6f);
        }
    }
}

// Channels scaled to a warm cast: the average method takes the cast out of
// the average colour, and the curves method out of the picture's white.
TEST(RemoveColorCastEffect, ARealPhotoWithAKnownCastComesBackNearerToNeutral) {
    for (const char* name : {"photos/oiio_tahoe-gps.jpg", "photos/libtiffpic_pc260001.tif"}) {
        SCOPED_TRACE(name);
        VUSK_REQUIRE_TESTDATA(photo, name);
        const ImageResult opened = ImageReader::instance().open(photo.string(), {160, -1}, NO_OPEN_FLAGS, nullptr);
        ASSERT_TRUE(opened.image);
        const auto original = opened.image->copy({});
        auto cast = original->copy();
        // Only the copy is tinted: red rises by a fifth, clamped at 1, and blue falls by a
        // quarter, which makes the cast known.
        for (std::size_t i = 0; i < cast->area(); ++i) {
            PixelRGB<float>& p = cast->data()[i];
            p = {std::min(p.r * 1.2f, 1.0f), p.g, p.b * 0.75f};
        }
        // The distance of the average colour from the grey axis in Lab: a and b are both 0 for a
        // neutral grey, so a smaller result means less cast.
        const auto averageChroma = [](const RgbImage& im) {
            PixelRGB<float> avg;
            averageColor(im, avg);
            float l = 0.0f, a = 0.0f, b = 0.0f;
            rgbToLab(&l, &a, &b, avg.r, avg.g, avg.b);
            return std::hypot(a, b);
        };
        RemoveColorCastEffect average = effectWith(0.0f, 100.0f);
        EXPECT_LT(averageChroma(*run(average, cast)), 0.5f * averageChroma(*cast));
        // The curves send the brightest pixel (the cast's white) to white.
        std::size_t brightest = 0;
        for (std::size_t i = 1; i < cast->area(); ++i)
            if (luma(cast->data()[i]) > luma(cast->data()[brightest])) brightest = i;
        RemoveColorCastEffect curves = effectWith(10.0f, 100.0f);
        const PixelRGB<float> white = run(curves, cast)->data()[brightest], before = cast->data()[brightest];
        // Makes sure the chosen pixel really carries a cast before the run; otherwise the small
        // red to blue gap asked for next would prove nothing.
        EXPECT_GT(std::fabs(before.r - before.b), 0.1f);
        EXPECT_LT(std::fabs(white.r - white.b), 0.02f);
        EXPECT_GT(white.g, 0.97f);
    }
}

}  // namespace
}  // namespace vusk
