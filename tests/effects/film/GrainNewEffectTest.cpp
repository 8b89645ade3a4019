/*
 * Tests film grain from the bottom up: the position hash and curve helpers, the grain map, the
 * blend of a map into an image, and finally the effect that caches its maps. A map holds noise
 * tied to source pixels, so panning shifts it and a smaller view averages it. The blend stretches
 * the map, shapes it and mixes it with an optionally blurred image, and it must give the same bits
 * in place and on any tested number of threads. The effect keeps one map entry for runs with a
 * second input and one for runs without, each found again by a text key of sizes and region.
 */
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "color/Curve.h"
#include "common/BoxMeanReference.h"
#include "effects/EffectTestImages.h"
#include "filters/GrainHelpers.h"
#include "effects/film/GrainNewEffect.h"
#include "filters/ToneHelpers.h"

namespace vusk {
namespace {

using test::RgbImage;

TEST(GrainHelpers, NoiseOfASourcePixelHashesItsPosition) {
    EXPECT_EQ(grainSeedHash(0), 0xC0A9496Au);
    // 0xC0A9496A = 808079 * 4000 + 3850.
    EXPECT_EQ(getRnd(0, 0, 4000, 3000), sin_hash(808079, 3850, 4000, 3000));
    // The pixel's index is 2 x 4000 + 5 = 8005. Its hash is split by the width again, and quotient
    // and remainder are the two positions handed to the sine hash.
    EXPECT_EQ(getRnd(5, 2, 4000, 3000), sin_hash(static_cast<int>(grainSeedHash(8005) / 4000),
                                                 static_cast<int>(grainSeedHash(8005) % 4000), 4000, 3000));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const float v = getRnd(x, y, 640, 480);
            ASSERT_GE(v, 0.0f) << x << "," << y;
            ASSERT_LT(v, 1.0f) << x << "," << y;
        }
}

TEST(GrainHelpers, RoughnessCurveBendsTheMiddleAndKeepsTheExcess) {
    struct Case {
        // For x = 0.25 and v = 1 the lower half is squared: 0.5 x (0.25 / 0.5)^2 = 0.125, and 0.75
        // mirrors it to 0.875. The middle 0.5 is a fixed point. With 1.25 the curve sees 1 and the
        // excess 0.25 is added back.
        float x, v, want;
    } cases[] = {
        {0.3f, 0.0f, 0.3f},
        {-0.4f, 0.0f, -0.4f},
        {1.7f, 0.0f, 1.7f},
        {0.25f, 1.0f, 0.125f},
        {0.75f, 1.0f, 0.875f},
        {0.5f, 2.0f, 0.5f},
        {0.25f, -1.0f, 0.5f * std::sqrt(0.5f)},
        {1.25f, 1.0f, 1.25f},
        {-0.25f, 2.0f, -0.25f},
    };
    for (const Case& c : cases) EXPECT_NEAR(nonDestructiveContrast(c.x, c.v), c.want, 1e-6f) << c.x << " " << c.v;
}

TEST(GrainHelpers, KeyAndRectangleText) {
    // The exact text matters because the effect finds its stored map by it: output size, source
    // size, then region.
    EXPECT_EQ(makeGrainKey({1000, 750}, {4000, 3000}, {0, 0, 4000, 3000}),
              "(w:1000 h:750)(w:4000 h:3000)(x:0 y:0 w:4000 h:3000)");
    std::ostringstream text;
    text << _Rect<int>(-12, 5, 30, -1);
    EXPECT_EQ(text.str(), "(x:-12 y:5 w:30 h:-1)");
}

TEST(GrainHelpers, MinMaxOfOneValueAndOfNegativesOnly) {
    const float one = 2.5f;
    EXPECT_EQ(parallelMinMax(&one, 1), std::make_pair(2.5f, 2.5f));
    // With negatives only, a maximum that started from 0 would wrongly stay there.
    const std::vector<float> negative{-3.0f, -0.5f, -7.0f, -1.0f};
    EXPECT_EQ(parallelMinMax(negative.data(), negative.size()), std::make_pair(-7.0f, -0.5f));
}

TEST(GrainHelpers, CurvesFromAFunctionHaveAStraightTop) {
    const grfx::curve_ext_t identity([](float x) { return x; });
    for (float x : {0.0f, 0.2f, 0.6f, 0.85f, 0.93f, 1.0f}) EXPECT_NEAR(identity.evaluate(x), x, 1e-5f) << x;
    // A steep rise between 0.85 and 1 is a straight line there all the same.
    const grfx::curve_ext_t steep([](float x) { return x < 0.9f ? 0.1f : 1.0f; });
    // 0.925 is the midpoint of 0.85 and 1, so the line gives the mean of the knee value and 1. The
    // function itself already returns 1 there, so sampling it directly would fail the check.
    EXPECT_NEAR(steep.evaluate(0.925f), 0.5f * (steep.kneeValue + 1.0f), 1e-5f);
}

std::vector<float> grainMap(_Size<int> size, _Size<int> source, _Rect<int> region) {
    // Filled with -1, which the noise never takes, so a cell left unwritten fails the range checks
    // below.
    std::vector<float> map(static_cast<std::size_t>(size.width) * size.height, -1.0f);
    makeGrainMap(map.data(), size, source, region);
    return map;
}

TEST(GrainMap, NoiseStaysWithItsSourcePixel) {
    const _Size<int> source{64, 48};
    const auto whole = grainMap(source, source, {0, 0, 64, 48});
    for (std::size_t i = 0; i < whole.size(); ++i) {
        ASSERT_GE(whole[i], 0.0f);
        ASSERT_LT(whole[i], 1.0f);
        // At full size each cell is the noise of its own source pixel, with i % 64 as the column
        // and i / 64 as the row.
        ASSERT_EQ(whole[i], getRnd(static_cast<int>(i % 64), static_cast<int>(i / 64), 64, 48));
    }
    // The left half at full resolution is that half of the whole map; a view
    // panned by (d, e) is the whole map shifted by (d, e).
    struct Case {
        _Rect<int> region;
    } cases[] = {{{0, 0, 32, 48}}, {{5, 3, 40, 30}}, {{17, 0, 47, 48}}};
    for (const Case& c : cases) {
        const auto part = grainMap({c.region.width, c.region.height}, source, c.region);
        // For the region at (5, 3), the first cell must equal cell 3 x 64 + 5 = 197 of the whole
        // map.
        for (int y = 0; y < c.region.height; ++y)
            for (int x = 0; x < c.region.width; ++x)
                ASSERT_EQ(part[y * c.region.width + x], whole[(y + c.region.y) * 64 + x + c.region.x])
                    << c.region.x << "," << c.region.y << " at " << x << "," << y;
    }
}

TEST(GrainMap, AHalfSizeViewAveragesTwoByTwo) {
    const _Size<int> source{64, 48};
    const auto whole = grainMap(source, source, {0, 0, 64, 48});
    const auto half = grainMap({32, 24}, source, {0, 0, 64, 48});
    // The outermost cells are left out. Cell (1, 1) must be the mean of source columns and rows 2
    // and 3.
    for (int y = 1; y < 23; ++y)
        for (int x = 1; x < 31; ++x) {
            const float mean = 0.25f * (whole[2 * y * 64 + 2 * x] + whole[2 * y * 64 + 2 * x + 1] +
                                        whole[(2 * y + 1) * 64 + 2 * x] + whole[(2 * y + 1) * 64 + 2 * x + 1]);
            ASSERT_NEAR(half[y * 32 + x], mean, 1e-5f) << x << "," << y;
        }
}

TEST(GrainApply, AmountZeroBlurAndTheSoftLightBlend) {
    const _Size<int> size{12, 9};
    const auto in = test::makeRandomImage(size.width, size.height, 3);
    std::vector<PixelRGB<float>> out(in->area());
    // A map whose shaped grain comes out at g everywhere but one pixel, so the
    // stretch has a range: roughness 0 leaves g = 0 there and 1 at the rest.
    std::vector<float> grain(in->area(), 0.8f);
    grain[0] = 0.2f;
    applyGrainOnCores(in->data(), out.data(), grain.data(), size, 0.0f, 0.0f, 0.0f);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], in->data()[i]);

    // Amount 1, no blur of the grain: c becomes 2c - c^2 where g = 1, c^2 where g = 0.
    applyGrainOnCores(in->data(), out.data(), grain.data(), size, 1.0f, 0.0f, 0.0f);
    const auto c0 = in->data()[0], c5 = in->data()[5];
    // With c = 0.5 the two ends of the blend give 0.25 at g = 0 and 0.75 at g = 1.
    EXPECT_NEAR(out[0].g, c0.g * c0.g, 1e-5f);
    EXPECT_NEAR(out[5].r, 2 * c5.r - c5.r * c5.r, 1e-5f);

    // A flat plane is neutral grain: the softened image is left as it is. With
    // amount 0.5 the box has radius trunc(0.6 * 0.5) = 0 ...
    const std::vector<float> flat(in->area(), 0.37f);
    applyGrainOnCores(in->data(), out.data(), flat.data(), size, 0.5f, 1.0f, 0.6f);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // In a flat map the minimum equals the maximum, so stretching it by its range would divide
        // 0 by 0; a NaN here would show exactly that.
        ASSERT_FALSE(std::isnan(out[i].r));
        ASSERT_NEAR(out[i].b, in->data()[i].b, 1e-6f) << i;
    }
    // ... and a radius of 1.2 at amount 1 gives a 3 x 3 box, in place as well.
    applyGrainOnCores(in->data(), out.data(), flat.data(), size, 1.0f, 1.0f, 1.2f);
    // The radius of 1.2 is cut to 1, which gives a side of 2 x 1 + 1 = 3; beyond the border the
    // edge pixels repeat.
    const auto box = test::boxMeanReference(in->data(), size.width, size.height, 3, 1, test::BoxBorder::Replicate);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i].g, box[i].g, 1e-5f) << i;
    std::vector<PixelRGB<float>> same(in->data(), in->data() + in->area());
    applyGrainOnCores(same.data(), same.data(), flat.data(), size, 1.0f, 1.0f, 1.2f);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(same[i].g, box[i].g, 1e-5f) << i;
}

TEST(GrainApply, InPlaceAndOnAnyNumberOfThreadsGivesTheBitsOfARunApart) {
    // Wide and tall enough for the box filter's strips and bands; boxes of
    // radius 0, 1 and 7, values past 1 and below 0 too.
    const _Size<int> size{300, 140};
    const auto in = test::makeRandomImage(size.width, size.height, 9, -0.3f, 1.4f);
    std::vector<float> grain(in->area());
    makeGrainMap(grain.data(), size, size, {0, 0, size.width, size.height});
    // The radius scales with the amount, so the calls receive 2.25, 3.75 and 7.5.
    for (float amount : {0.3f, 0.5f, 1.0f}) {
        const float radius = 7.5f;
        std::vector<PixelRGB<float>> want(in->area());
        applyGrainOnCores(in->data(), want.data(), grain.data(), size, amount, 0.8f, radius * amount);
        for (int threads : {1, 3, 7, 15}) {
            std::vector<PixelRGB<float>> same(in->data(), in->data() + in->area());
            // The arena caps how many threads share the work. Comparing bits, not values within a
            // tolerance, catches any rounding that depends on how the rows are divided.
            tbb::task_arena(threads).execute([&] {
                applyGrainOnCores(same.data(), same.data(), grain.data(), size, amount, 0.8f, radius * amount);
            });
            EXPECT_EQ(std::memcmp(same.data(), want.data(), want.size() * sizeof(PixelRGB<float>)), 0)
                << amount << ", " << threads << " threads";
        }
    }
    GrainNewEffect effect;
    // The effect may claim to work in place exactly when it runs on the processor cores.
    EXPECT_EQ(effect.writesInPlace(), !effect.usesOpenCL());
}

TEST(GrainNewEffect, AmountZeroCopiesAndMapsAreReusedPerEntry) {
    GrainNewEffect effect;
    EXPECT_FALSE(effect.usesOpenCL());
    const auto in = test::makeRandomImage(40, 30, 9);
    const auto thumb = test::makeRandomImage(10, 8, 9);
    // All calls share one effect, so maps kept from earlier runs carry over, and the order of the
    // cases below matters.
    const auto run = [&](float amount, float size, bool second, _Rect<int> region) {
        test::setSlider(effect, "Amount", amount);
        test::setSlider(effect, "Size", size);
        auto out = test::makeImage(40, 30, PixelRGB<float>(-7.0f));
        EffectCallContext ctx(in, out, second ? thumb : nullptr, region, test::fakeSourceImage(80, 60), nullptr);
        EXPECT_TRUE(effect.processImage(ctx));
        return out;
    };
    const auto copy = run(0, 20, false, {0, 0, 80, 60});
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(copy->data()[i], in->data()[i]);
    // At amount 0 the input is copied before any map is made, so the entry's key stays empty too.
    EXPECT_EQ(effect.grainMapsMade(), 0);
    EXPECT_TRUE(effect.cacheEntry(true).key.empty());

    // Changing the size slider keeps the map, since the size is not in the key. The first run with
    // a second input makes map 2 in the other entry, the return to the first entry finds its map
    // intact, and only the new region forces map 3.
    struct Case {
        float size;
        bool second;
        _Rect<int> region;
        int made;  // maps made so far
    } cases[] = {
        {20, false, {0, 0, 80, 60}, 1}, {70, false, {0, 0, 80, 60}, 1}, {20, true, {0, 0, 80, 60}, 2},
        {50, true, {0, 0, 80, 60}, 2},  {20, false, {0, 0, 80, 60}, 2}, {20, false, {8, 0, 40, 30}, 3},
    };
    for (const Case& c : cases) {
        const auto out = run(60, c.size, c.second, c.region);
        EXPECT_EQ(effect.grainMapsMade(), c.made) << c.size << " " << c.second;
        // The flag is inverted: true names the entry used when there is no second input.
        EXPECT_EQ(effect.cacheEntry(!c.second).key, makeGrainKey({40, 30}, {80, 60}, c.region));
    }
}

}  // namespace
}  // namespace vusk
