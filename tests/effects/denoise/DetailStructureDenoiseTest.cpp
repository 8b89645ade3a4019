// The detail and structure denoisers: the guided base, the edge-masked gain
// and the clamped structure mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/EffectTestImages.h"
#include "effects/denoise/DetailDenoiseEffect.h"
#include "effects/denoise/StructureDenoiseEffect.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::callOn;
using test::makeRandomImage;
using test::setSlider;

std::shared_ptr<test::RgbImage> run(Effect& effect, const std::shared_ptr<const test::RgbImage>& in) {
    auto ctx = callOn(in);
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

TEST(DenoiseDetailsAndStructure, RegisteredAndIdleAtDefaults) {
    for (const char* id : {effect_id::VUSKDenoiseDetailsEffect, effect_id::VUSKDenoiseStructureEffect}) {
        const auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
        ASSERT_TRUE(effect) << id;
        EXPECT_EQ(effect->parameters().size(), 3u) << id;
        EXPECT_FALSE(effect->isNeedProcessing()) << id;
    }
}

TEST(DenoiseDetails, RadiusFollowsThePictureWidth) {
    const struct {
        int width;
        float ratio;
        int radius;
    } cases[] = {{6000, 1.0f, 4}, {1500, 2.0f, 2}, {3000, 1.0f, 2}, {1386, 1.0f, 1}, {1385, 1.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(detailDenoiseRadius(c.width, c.ratio)), c.radius) << c.width << " x " << c.ratio;
}

TEST(DenoiseDetails, ARadiusOfZeroPassesTheInput) {
    DenoiseDetailsEffect effect;
    setSlider(effect, "Amount", 80);
    const auto in = makeRandomImage(20, 10, 1);
    // 20 input pixels of a region 20 wide in a picture 1385 wide: radius 0.99.
    auto ctx = callOn(in, in->rect(), test::fakeSourceImage(1385, 700));
    ASSERT_TRUE(effect.processImage(ctx));
    for (std::size_t i = 0; i < in->area(); ++i) test::expectPixelNear(ctx.outImage->data()[i], in->data()[i], 1e-5f);
}

TEST(DenoiseDetails, AmountZeroKeepsAndLowProtectionChangesNothing) {
    const auto in = makeRandomImage(64, 48, 2);
    DenoiseDetailsEffect plain;
    const auto same = run(plain, in);
    for (std::size_t i = 0; i < in->area(); ++i) test::expectPixelNear(same->data()[i], in->data()[i], 1e-4f);

    // A picture 6000 wide gives radius 4 here.
    auto withProtection = [&](float protection) {
        DenoiseDetailsEffect effect;
        setSlider(effect, "Amount", 70);
        setSlider(effect, "Protection", protection);
        auto ctx = callOn(in, in->rect(), test::fakeSourceImage(6000, 4500));
        EXPECT_TRUE(effect.processImage(ctx));
        return ctx.outImage;
    };
    const auto none = withProtection(0);
    for (float protection : {30.0f, 50.0f}) {
        const auto out = withProtection(protection);
        for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(out->data()[i], none->data()[i]) << protection;
    }
    const auto full = withProtection(100);
    double diff = 0;
    for (std::size_t i = 0; i < in->area(); ++i) diff += std::fabs(full->data()[i].g - none->data()[i].g);
    EXPECT_GT(diff, 0.0);
}

TEST(DenoiseDetails, LowestAmountGivesTheBaseUnderAFullMask) {
    // "Masking" 0 makes the mask 1 everywhere; the luma then becomes the base.
    const auto in = test::checkerboard(48, 32, 3, 0.2f, 0.7f);
    DenoiseDetailsEffect effect;
    setSlider(effect, "Amount", -100);
    setSlider(effect, "Masking", 0);
    auto ctx = callOn(in, in->rect(), test::fakeSourceImage(6000, 4000));
    ASSERT_TRUE(effect.processImage(ctx));
    std::vector<float> l(in->area()), base(in->area());
    for (std::size_t i = 0; i < in->area(); ++i) l[i] = luma(in->data()[i]);
    guidedFilter(l.data(), base.data(), 48, 32, detailDenoiseRadius(48, 6000.0f / 48.0f), 0.05f);
    for (std::size_t i = 0; i < in->area(); ++i) EXPECT_NEAR(luma(ctx.outImage->data()[i]), base[i], 2e-3f) << i;
}

TEST(DenoiseStructure, RadiiOfTheRadiusSlider) {
    const struct {
        float radius;
        int pixels;
    } cases[] = {{0, 61}, {50, 83}, {100, 109}};
    for (const auto& c : cases) {
        DenoiseStructureEffect effect;
        setSlider(effect, "Radius", c.radius);
        EXPECT_EQ(static_cast<int>(structureDenoiseRadius(effect.parameters())), c.pixels) << c.radius;
    }
}

TEST(DenoiseStructure, MiddleAmountClampsTheInputAndZeroGivesTheGuidedImage) {
    const auto in = makeRandomImage(40, 30, 4, -0.2f, 1.2f);
    const auto clamp01 = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
    DenoiseStructureEffect middle;
    setSlider(middle, "Radius", 20);
    const auto kept = run(middle, in);
    for (std::size_t i = 0; i < in->area(); ++i) {
        const auto p = in->data()[i];
        test::expectPixelNear(kept->data()[i], {clamp01(p.r), clamp01(p.g), clamp01(p.b)}, 1e-5f);
    }

    DenoiseStructureEffect flat;
    setSlider(flat, "Amount", 0);
    const auto out = run(flat, in);
    std::vector<PixelRGB<float>> guided(in->area());
    guidedFilter(in->data(), guided.data(), 40, 30, structureDenoiseRadius(flat.parameters()), 0.04f);
    for (std::size_t i = 0; i < in->area(); ++i) {
        const auto g = guided[i];
        test::expectPixelNear(out->data()[i], {clamp01(g.r), clamp01(g.g), clamp01(g.b)}, 1e-5f);
    }
}

TEST(DenoiseStructure, OutputStaysInsideZeroToOne) {
    const auto in = makeRandomImage(36, 28, 6, -0.5f, 1.5f);
    const struct { float amount, protection; } cases[] = {{0, 0}, {100, 0}, {100, 100}, {20, 100}, {75, 40}};
    for (const auto& c : cases) {
        DenoiseStructureEffect effect;
        setSlider(effect, "Amount", c.amount);
        setSlider(effect, "Protection", c.protection);
        const auto out = run(effect, in);
        for (std::size_t i = 0; i < in->area(); ++i)
            for (float v : {out->data()[i].r, out->data()[i].g, out->data()[i].b})
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << c.amount << " " << c.protection << ": " << v;
    }
}

}  // namespace
}  // namespace vusk
