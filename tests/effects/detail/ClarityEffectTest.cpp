/*
 * Checks an effect that takes local detail from a developed picture, held in the effect's context,
 * and uses it to raise the contrast of the input, with results kept in 0..2. The tests set the
 * context first, then the slider, then run the effect on an input and compare the output with that
 * input or with another run. Planes computed in one run stay in the effect's cache, so a test that
 * runs the same effect twice also sees what the first run left behind. The radius, scale and
 * mid-range rules are checked apart, through free functions that need no effect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "common/TestUtil.h"
#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/ClarityEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::RgbImage;

// The negated comparison sends NaN to 0, since any comparison with NaN is false; std::clamp would
// let it through. Thus -0.25 gives 0 and 2.5 gives 2.
float clamp02(float v) { return !(v > 0.0f) ? 0.0f : std::min(v, 2.0f); }

// Channels across and beyond [0, 2], with a NaN.
std::shared_ptr<RgbImage> outOfRangeImage(int w, int h) {
    auto image = test::makeRandomImage(w, h, 11, -0.5f, 2.5f);
    // One pixel holds the three special inputs at once and must come out as (0, 2, 0).
    image->at(0, 0) = {std::numeric_limits<float>::quiet_NaN(), 2.5f, -0.25f};
    return image;
}

// The effect is taken by reference so that its context, slider and cached planes last from one run
// to the next.
std::shared_ptr<RgbImage> runClarity(ClarityEffect& effect, std::shared_ptr<const RgbImage> input) {
    EffectCallContext ctx = test::callOn(std::move(input));
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

TEST(ClarityEffect, OnlyTheClampActsAtZeroOrWhereTheDevelopedImageIsFlat) {
    struct Case {
        const char* what;
        float clarity;
        bool flatDeveloped;
    };
    // Two separate ways to have nothing to add: no strength over real detail, and full strength
    // over a flat picture, whose high-pass is the neutral 0.5. In both, the expected output is the
    // clamped input.
    const Case cases[] = {
        {"slider at 0 over a textured developed image", 0.0f, false},
        {"full slider over a flat developed image (detail 0.5)", 100.0f, true},
    };
    auto input = outOfRangeImage(40, 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClarityEffect effect;
        auto developed = c.flatDeveloped ? test::makeImage(40, 24, PixelRGB<float>(0.4f, 0.6f, 0.3f))
                                         : test::checkerboard(40, 24, 3, 0.1f, 0.9f);
        effect.setContext(test::previewContext(developed));
        test::setSlider(effect, "Clarity", c.clarity);
        auto out = runClarity(effect, input);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x)
                test::expectPixelNear(
                    out->at(x, y), {clamp02(input->at(x, y).r), clamp02(input->at(x, y).g), clamp02(input->at(x, y).b)},
                    2e-5f);
    }
}

TEST(ClarityEffect, RaisesLocalContrastOfMidRangeDetail) {
    // A soft ripple around mid-grey: its high-pass stays mid-range.
    auto image = test::makeImage(64, 16, [](int x, int) { return PixelRGB<float>(0.5f + 0.1f * std::sin(x * 0.8f)); });
    ClarityEffect effect;
    effect.setContext(test::previewContext(image));
    test::setSlider(effect, "Clarity", 100.0f);
    auto out = runClarity(effect, image);
    double before = 0, after = 0;
    for (int x = 0; x < 64; ++x) {
        before += std::fabs(image->at(x, 8).g - 0.5f);
        after += std::fabs(out->at(x, 8).g - 0.5f);
    }
    // The summed distance from mid-grey has to grow by more than a fifth, so a change from
    // rounding alone cannot pass.
    EXPECT_GT(after, before * 1.2) << "ripple amplitude " << before << " -> " << after;
}

TEST(ClarityEffect, MidRangeBoundsAreInclusive) {
    struct Case {
        float luma;
        bool mid;
    };
    // About 0.235 and 0.765. The nextafter cases are the closest floats outside each bound, so
    // writing < for <= or rounding a bound differently by one step shows up here.
    const float low = 60.0f / 255.0f, high = 195.0f / 255.0f;
    const Case cases[] = {
        {low, true},
        {high, true},
        {0.5f, true},
        {std::nextafter(low, 0.0f), false},
        {std::nextafter(high, 1.0f), false},
        {0.0f, false},
        {1.0f, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isMidRangeDetail(c.luma), c.mid) << c.luma;
}

TEST(ClarityEffect, RadiiFollowTheDevelopedWidthAndTheRegionScale) {
    struct Case {
        int width;
        float scale;
        float detail, weight;
    };
    // Both radii grow with width * scale, and 4096 gives 200 and 80. A width of 1024 at scale 4
    // makes the same product, so a smaller preview of a region gets the same radii; 512 is an
    // eighth of it and gives 25 and 10.
    const Case cases[] = {{4096, 1.0f, 200.0f, 80.0f}, {1024, 4.0f, 200.0f, 80.0f}, {512, 1.0f, 25.0f, 10.0f}};
    for (const Case& c : cases) {
        const ClarityRadii r = clarityRadii(c.width, c.scale);
        EXPECT_FLOAT_EQ(r.detail, c.detail) << c.width;
        EXPECT_FLOAT_EQ(r.weight, c.weight) << c.width;
    }
}

TEST(ClarityEffect, TheRegionScaleFallsBackToOneWithoutASourceOrARegion) {
    auto input = test::makeImage(16, 8);
    struct Case {
        const char* what;
        std::shared_ptr<Image> source;
        _Rect<int> region;
        float scale;
    };
    // Only the second case divides: 64 / 16 = 4. The empty and negative regions have a source too,
    // so it is their width alone that brings the scale back to 1.
    const Case cases[] = {
        {"no source picture", nullptr, {0, 0, 16, 8}, 1.0f},
        {"a region a quarter of the picture's width", test::fakeSourceImage(64, 32), {0, 0, 16, 8}, 4.0f},
        {"an empty region", test::fakeSourceImage(64, 32), {0, 0, 0, 8}, 1.0f},
        {"a negative region width", test::fakeSourceImage(64, 32), {4, 0, -3, 8}, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(regionScale(test::callOn(input, c.region, c.source)), c.scale) << c.what;
}

TEST(ClarityEffect, TheSliderReusesThePlanesAndOtherRegionsOrSizesComputeAgain) {
    auto input = test::makeRandomImage(32, 20, 3);
    ClarityEffect effect;
    effect.setContext(test::previewContext(input));
    test::setSlider(effect, "Clarity", 40.0f);
    auto first = runClarity(effect, input);
    test::setSlider(effect, "Clarity", 90.0f);
    auto second = runClarity(effect, input);
    // One computation for two slider values: the strength is applied after the cached planes are
    // made and must not be part of what identifies them. The next line makes sure that the planes
    // are reused and not the finished picture.
    EXPECT_EQ(test::computations(&effect), 1u);
    EXPECT_NE(first->at(5, 5).r, second->at(5, 5).r);

    // Another region of the same input misses, and so does another input size.
    EffectCallContext shifted = test::callOn(input, {8, 0, 32, 20});
    // This region has the same size as the input and differs only in its left edge, so the
    // position has to count when the cache is searched.
    EXPECT_TRUE(effect.processImage(shifted));
    auto smaller = test::makeRandomImage(16, 20, 4);
    runClarity(effect, smaller);
    EXPECT_EQ(test::computations(&effect), 3u);
    // The earlier entries stay beside the new ones: one for the first region, one for the shifted
    // region and one for the smaller input.
    EXPECT_EQ(effect.cache().size(), 3u);
}

TEST(ClarityEffect, RealPhotosStayFiniteAndInRange) {
    for (const char* name : {"photos/oiio_tahoe-gps.jpg", "photos/libtiffpic_pc260001.tif"}) {
        SCOPED_TRACE(name);
        VUSK_REQUIRE_TESTDATA(path, name);
        auto photo = test::loadPhoto(path.string(), 256);
        ClarityEffect effect;
        effect.setContext(test::previewContext(photo));
        test::setSlider(effect, "Clarity", 100.0f);
        auto out = runClarity(effect, photo);
        double change = 0;
        for (std::size_t i = 0; i < photo->area(); ++i) {
            const PixelRGB<float> p = out->data()[i];
            // A NaN fails each of these comparisons and infinity fails the upper ones, so the
            // range check also proves the values finite.
            ASSERT_TRUE(p.r >= 0.0f && p.r <= 2.0f && p.g >= 0.0f && p.g <= 2.0f && p.b >= 0.0f && p.b <= 2.0f);
            change += std::fabs(p.g - photo->data()[i].g);
        }
        // The mean change in green must exceed 0.001, otherwise an effect that merely copied the
        // photo would pass the range check.
        EXPECT_GT(change / static_cast<double>(photo->area()), 1e-3);
    }
}

TEST(ClarityEffect, InPlaceOnItsOwnDevelopedPictureAndOnAnyNumberOfThreadsGivesTheSameBits) {
    // The input goes below 0 and above 1, so the comparison also covers samples outside the usual
    // range.
    test::expectInPlaceAndAnyThreadsAlike(test::makeRandomImage(160, 90, 14, -0.2f, 1.3f),
                                          test::fakeSourceImage(160 * 2, 90 * 2), [] {
                                              // Each call makes a new effect with an empty cache,
                                              // so planes left by one run cannot hide a difference
                                              // in another.
                                              auto effect = std::make_unique<ClarityEffect>();
                                              test::setSlider(*effect, "Clarity", 90.0f);
                                              return effect;
                                          });
}

}  // namespace
}  // namespace vusk
