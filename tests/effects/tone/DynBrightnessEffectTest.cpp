/*
 * Checks the Smart Tone effect, which computes brightness maps for a region, keeps them in a cache
 * and blends their change into the image by the slider. A test gives the effect a context, sets
 * the slider and then runs it on a call built by callFor. Pixel checks cover the direction and
 * size of the change, while counted computations and the cache's keys show when maps are reused,
 * evicted or made anew. The later tests cover export and uncached runs, missing context data and a
 * real photo.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/TestUtil.h"
#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/tone/DynBrightnessEffect.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::makeImage;
using test::previewContext;
using test::RgbImage;
using test::setSlider;

// Dark left half, bright right half, with some texture.
std::shared_ptr<RgbImage> scene(int w = 96, int h = 64) {
    return makeImage(w, h, [=](int x, int y) {
        // The two halves lie far apart in brightness, so that the effect on shadows and on
        // highlights can be measured separately.
        const float base = x < w / 2 ? 0.08f : 0.75f;
        return PixelRGB<float>{base + 0.02f * float((x + y) % 3), base, base * 0.9f};
    });
}

EffectCallContext callFor(const std::shared_ptr<const RgbImage>& in, _Rect<int> region) {
    // A new output image for each call, matching the input in size and colour profile, so the
    // input stays intact for comparison.
    auto out = std::make_shared<RgbImage>(in->size(), in->colorProfileType());
    return EffectCallContext(in, out, nullptr, region, nullptr, nullptr);
}

// Rec. 601 weights; they add up to 1, so a grey pixel's luma is its own value.
float luma(const PixelRGB<float>& p) { return 0.299f * p.r + 0.587f * p.g + 0.114f * p.b; }

TEST(DynBrightnessEffect, RegisteredAsSmartTone) {
    const auto effect = EffectFactory::instance().makeEffectWithID("VUSKDynBrightnessEffect", nullptr);
    ASSERT_TRUE(std::dynamic_pointer_cast<DynBrightnessEffect>(effect));
    ASSERT_EQ(effect->parameters().size(), 1u);
    const Parameter& p = effect->parameters()[0];
    EXPECT_EQ(p.name(), "Smart Tone");
    EXPECT_EQ(p.minValue(), -100.0f);
    EXPECT_EQ(p.maxValue(), 100.0f);
    EXPECT_EQ(p.defaultValue(), 0.0f);
}

TEST(DynBrightnessEffect, SliderZeroIsTheIdentity) {
    const auto in = scene();
    DynBrightnessEffect effect;
    effect.setContext(previewContext(in));
    auto ctx = callFor(in, in->rect());
    ASSERT_TRUE(effect.processImageWrapper(ctx));
    // Compared exactly: at zero not even rounding may change a pixel.
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(ctx.outImage->data()[i], in->data()[i]) << i;
}

TEST(DynBrightnessEffect, PositiveLiftsShadowsNegativePullsHighlights) {
    const auto in = scene();
    // Both samples lie in row 10. With a width of 96, index 965 is column 5 in the dark half and
    // 1051 is column 91 in the bright half.
    const int dark = 10 * in->width() + 5, bright = 10 * in->width() + in->width() - 5;
    auto run = [&](float v) {
        // A fresh effect for each slider value, so no run can lean on maps left by another.
        DynBrightnessEffect effect;
        effect.setContext(previewContext(in));
        setSlider(effect, "Smart Tone", v);
        auto ctx = callFor(in, in->rect());
        EXPECT_TRUE(effect.processImage(ctx));
        return std::static_pointer_cast<RgbImage>(ctx.outImage);
    };
    const auto up = run(100.0f), half = run(50.0f), down = run(-100.0f);
    EXPECT_GT(luma(up->data()[dark]), 2.0f * luma(in->data()[dark]));
    // Lifting the shadows may raise the highlights a little, here by less than 15 percent.
    EXPECT_LT(luma(up->data()[bright]), luma(in->data()[bright]) * 1.15f);
    // Half the slider, half the change.
    EXPECT_NEAR(luma(half->data()[dark]) - luma(in->data()[dark]),
                0.5f * (luma(up->data()[dark]) - luma(in->data()[dark])), 1e-4f);
    EXPECT_LT(luma(down->data()[bright]), luma(in->data()[bright]) - 0.05f);
    EXPECT_NEAR(luma(down->data()[dark]), luma(in->data()[dark]), 0.02f);
}

TEST(DynBrightnessEffect, SliderValuesOfOneRegionShareOneComputation) {
    const auto in = scene();
    DynBrightnessEffect effect;
    effect.setContext(previewContext(in));
    // Both signs are tried, since one set of maps must serve lifting shadows as well as pulling
    // highlights.
    for (float v : {30.0f, -70.0f, 100.0f}) {
        setSlider(effect, "Smart Tone", v);
        auto ctx = callFor(in, in->rect());
        ASSERT_TRUE(effect.processImage(ctx));
    }
    EXPECT_EQ(test::computations(&effect), 1u);
    EXPECT_EQ(effect.cache().size(), 1u);
}

TEST(DynBrightnessEffect, SixthRegionEvictsTheLeastRecentlyUsed) {
    const auto in = scene(48, 32);
    DynBrightnessEffect effect;
    effect.setContext(previewContext(in));
    setSlider(effect, "Smart Tone", 40.0f);
    // Only the first number differs between regions, which is enough to give each its own cache
    // key.
    auto region = [](int i) { return _Rect<int>{i, 0, 48, 32}; };
    auto run = [&](int i) {
        auto ctx = callFor(in, region(i));
        ASSERT_TRUE(effect.processImage(ctx));
    };
    for (int i = 0; i < 5; ++i) run(i);
    run(0);  // 1 is now the least recently used
    run(5);
    // Regions 0 to 4 and 5 were computed once each; the second run of region 0 was a hit.
    EXPECT_EQ(test::computations(&effect), 6u);
    ASSERT_EQ(effect.cache().size(), 5u);
    // From oldest to newest the cache now holds 2, 3, 4, 0, 5. The key is the region followed by
    // the image size, 48 by 32.
    EXPECT_EQ(effect.cache().keys().front(), (DynBrightnessKey{2, 0, 48, 32, 48, 32}));
    run(0);
    EXPECT_EQ(test::computations(&effect), 6u);
    // Region 1 was evicted by region 5, so it costs the seventh computation, while region 0 above
    // was still held.
    run(1);
    EXPECT_EQ(test::computations(&effect), 7u);
}

TEST(DynBrightnessEffect, ExportAndUncachedRunsRecomputeAndKeepNothing) {
    const auto in = scene(48, 32);
    for (bool exportRun : {true, false}) {
        DynBrightnessEffect effect;
        auto context = previewContext(in);
        effect.setContext(context);
        setSlider(effect, "Smart Tone", 60.0f);
        auto ctx = callFor(in, in->rect());
        ASSERT_TRUE(effect.processImage(ctx));
        ASSERT_EQ(effect.cache().size(), 1u);
        // Kept as the reference for the later runs, which must give the same pixels with freshly
        // computed maps.
        const auto cached = std::static_pointer_cast<RgbImage>(ctx.outImage)->copy();

        // The flags are changed after setContext, so the effect has to read them from the shared
        // context at each run.
        if (exportRun)
            context->exportMode = true;
        else
            context->useCache = false;
        for (int i = 0; i < 2; ++i) {
            auto again = callFor(in, in->rect());
            ASSERT_TRUE(effect.processImage(again));
            for (std::size_t k = 0; k < in->area(); ++k) ASSERT_EQ(again.outImage->data()[k], cached->data()[k]);
        }
        // One cached computation and two recomputed ones. The maps held from the first run must be
        // gone as well.
        EXPECT_EQ(test::computations(&effect), 3u) << exportRun;
        EXPECT_EQ(effect.cache().size(), 0u) << exportRun;
    }
}

TEST(DynBrightnessEffect, ClearCacheForgetsTheMaps) {
    const auto in = scene(48, 32);
    DynBrightnessEffect effect;
    effect.setContext(previewContext(in));
    setSlider(effect, "Smart Tone", 60.0f);
    auto ctx = callFor(in, in->rect());
    ASSERT_TRUE(effect.processImage(ctx));
    effect.clearCache();
    EXPECT_EQ(effect.cache().size(), 0u);
    // The same region would have been a hit, so the second computation proves that the maps were
    // forgotten.
    ASSERT_TRUE(effect.processImage(ctx));
    EXPECT_EQ(test::computations(&effect), 2u);
}

TEST(DynBrightnessEffect, WithoutContextOrDevelopedImageTheInputStandsIn) {
    const auto in = scene(48, 32);
    // The reference has the input itself as the context's image, which is what the fallback must
    // amount to.
    auto reference = [&] {
        DynBrightnessEffect effect;
        effect.setContext(previewContext(in));
        setSlider(effect, "Smart Tone", 80.0f);
        auto ctx = callFor(in, in->rect());
        EXPECT_TRUE(effect.processImage(ctx));
        return std::static_pointer_cast<RgbImage>(ctx.outImage);
    }();
    const auto wrongSize = scene(20, 10);
    // Variant 0 has no context, 1 has a context that was given no image, and 2 has an image of 20
    // by 10 that does not fit the 48 by 32 input.
    for (int variant = 0; variant < 3; ++variant) {
        DynBrightnessEffect effect;
        if (variant == 1) effect.setContext(std::make_shared<EffectContext>());
        if (variant == 2) effect.setContext(previewContext(wrongSize));
        setSlider(effect, "Smart Tone", 80.0f);
        auto ctx = callFor(in, in->rect());
        ASSERT_TRUE(effect.processImage(ctx)) << variant;
        for (std::size_t k = 0; k < in->area(); ++k)
            ASSERT_EQ(ctx.outImage->data()[k], reference->data()[k]) << variant;
    }
}

TEST(DynBrightnessEffect, RealPhoto) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    const auto in = test::loadPhoto(path.string(), 512);
    DynBrightnessEffect effect;
    effect.setContext(previewContext(in));
    setSlider(effect, "Smart Tone", 100.0f);
    auto ctx = callFor(in, in->rect());
    ASSERT_TRUE(effect.processImageWrapper(ctx));
    double gainDark = 0, gainBright = 0;
    int nDark = 0, nBright = 0;
    for (std::size_t i = 0; i < in->area(); ++i) {
        const auto& o = ctx.outImage->data()[i];
        ASSERT_TRUE(std::isfinite(o.r) && std::isfinite(o.g) && std::isfinite(o.b));
        const float li = luma(in->data()[i]), lo = luma(o);
        ASSERT_GE(lo, li - 1e-4f);  // brightening never darkens
        // Nearly black pixels are left out, because dividing by a tiny luma would let a few of
        // them dominate the average gain.
        if (li > 0.02f && li < 0.15f) gainDark += lo / li, ++nDark;
        if (li > 0.8f) gainBright += lo / li, ++nBright;
    }
    // Both groups need at least one pixel, as their counts are divisors below.
    ASSERT_GT(nDark, 0);
    ASSERT_GT(nBright, 0);
    // Compares average gains, so shadows must be lifted by a larger factor than highlights,
    // whatever the exact amounts.
    EXPECT_GT(gainDark / nDark, gainBright / nBright);
}

}  // namespace
}  // namespace vusk
