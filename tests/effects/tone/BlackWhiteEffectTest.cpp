/*
 * Checks an effect with one slider for each end of the tones, whose lift also depends on a
 * measured luminance level. The level is the median of the developed image in the context, or of
 * the input when there is none; processImage measures it and keeps it while the source stays the
 * same. Tests therefore set the context and sliders first, run the effect and only then read
 * luminanceLevel(). Clearing the cache resets it to -1, its value before a first run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/tone/BlackWhiteEffect.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::callOn;
using test::makeImage;
using test::previewContext;
using test::RgbImage;
using test::setSlider;

// Half the pixels grey a, half grey b: the median step is a's.
std::shared_ptr<RgbImage> halves(float a, float b) {
    // The 50 pixels of each half tie for the middle, and the darker half then gives the median,
    // whichever argument it is.
    return makeImage(10, 10, [=](int, int y) { return PixelRGB<float>(y < 5 ? a : b); });
}

TEST(BlackWhiteEffect, RegisteredWithTwoSliders) {
    const auto effect = EffectFactory::instance().makeEffectWithID("VUSKBlackWhiteEffect", nullptr);
    ASSERT_TRUE(std::dynamic_pointer_cast<BlackWhiteEffect>(effect));
    ASSERT_EQ(effect->parameters().size(), 2u);
    EXPECT_EQ(effect->parameters()[0].name(), "Whites");
    EXPECT_EQ(effect->parameters()[1].name(), "Blacks");
    for (const Parameter& p : effect->parameters()) {
        EXPECT_EQ(p.minValue(), -100.0f);
        EXPECT_EQ(p.maxValue(), 100.0f);
        EXPECT_EQ(p.defaultValue(), 0.0f);
    }
    EXPECT_EQ(std::dynamic_pointer_cast<BlackWhiteEffect>(effect)->luminanceLevel(), -1.0f);
}

TEST(BlackWhiteEffect, DefaultsAreTheIdentity) {
    const auto in = makeImage(16, 8, [](int x, int y) {
        return PixelRGB<float>{x / 15.0f, y / 7.0f, 0.3f + x * 0.1f};
    });
    BlackWhiteEffect effect;
    effect.setContext(previewContext(in));
    auto ctx = callOn(in);
    ASSERT_TRUE(effect.processImageWrapper(ctx));
    for (std::size_t i = 0; i < in->area(); ++i) {
        const auto& a = in->data()[i];
        const auto& b = ctx.outImage->data()[i];
        // Blue rises to 1.8 in the input, so the tolerance grows with values above 1: 2e-5 becomes
        // 3.6e-5 there.
        EXPECT_NEAR(b.r, a.r, 2e-5f * std::max(1.0f, a.r)) << i;
        EXPECT_NEAR(b.g, a.g, 2e-5f * std::max(1.0f, a.g)) << i;
        EXPECT_NEAR(b.b, a.b, 2e-5f * std::max(1.0f, a.b)) << i;
    }
}

TEST(BlackWhiteEffect, LevelIsTheMedianOfTheDevelopedImage) {
    const auto in = makeImage(4, 4, [](int, int) { return PixelRGB<float>(0.5f); });
    BlackWhiteEffect effect;
    effect.setContext(previewContext(halves(0.2f, 0.8f)));
    auto ctx = callOn(in);
    ASSERT_TRUE(effect.processImage(ctx));
    // 0.2 falls in step 51 of 256. The input's own grey of 0.5 would give a level near one half,
    // so this value must come from the context's image.
    EXPECT_EQ(effect.luminanceLevel(), 51.0f / 256.0f);
}

TEST(BlackWhiteEffect, LevelIsMeasuredAgainForANewSourceOrAfterClearing) {
    const auto in = makeImage(4, 4, [](int, int) { return PixelRGB<float>(0.5f); });
    auto developed = halves(0.2f, 0.8f);
    auto context = previewContext(developed);
    BlackWhiteEffect effect;
    effect.setContext(context);
    auto ctx = callOn(in);
    ASSERT_TRUE(effect.processImage(ctx));
    EXPECT_EQ(effect.luminanceLevel(), 51.0f / 256.0f);

    // The same source keeps its level.
    ASSERT_TRUE(effect.processImage(ctx));
    EXPECT_EQ(effect.luminanceLevel(), 51.0f / 256.0f);

    // A new developed image is measured.
    context->inImageDeveloped = halves(0.6f, 0.9f);
    // The context was changed through the shared pointer with no new call of setContext, so the
    // effect has to notice the new source by itself during the run.
    ASSERT_TRUE(effect.processImage(ctx));
    EXPECT_EQ(effect.luminanceLevel(), 153.0f / 256.0f);

    // Clearing forgets the level; the next run measures again.
    effect.clearCache();
    EXPECT_EQ(effect.luminanceLevel(), -1.0f);
    ASSERT_TRUE(effect.processImage(ctx));
    EXPECT_EQ(effect.luminanceLevel(), 153.0f / 256.0f);
}

TEST(BlackWhiteEffect, WithoutADevelopedImageTheInputIsMeasured) {
    const auto in = halves(0.8f, 0.2f);
    // Covers both no context at all and a context whose developed image is unset.
    for (bool withContext : {false, true}) {
        BlackWhiteEffect effect;
        if (withContext) effect.setContext(std::make_shared<EffectContext>());
        setSlider(effect, "Whites", 60.0f);
        auto ctx = callOn(in);
        ASSERT_TRUE(effect.processImage(ctx));
        EXPECT_EQ(effect.luminanceLevel(), 51.0f / 256.0f) << withContext;
    }
}

TEST(BlackWhiteEffect, SlidersMoveTheirEndOfTheTones) {
    const auto in = makeImage(3, 1, [](int x, int) {
        const PixelRGB<float> px[] = {PixelRGB<float>(0.1f), PixelRGB<float>(0.5f), {0.3f, 0.15f, 0.1f}};
        return px[x];
    });
    // A fresh effect per call keeps a level measured earlier from leaking in. developedGrey only
    // sets that level; the pixels being changed are those of the input above.
    auto run = [&](float whites, float blacks, float developedGrey) {
        BlackWhiteEffect effect;
        effect.setContext(previewContext(makeImage(2, 2, [=](int, int) { return PixelRGB<float>(developedGrey); })));
        setSlider(effect, "Whites", whites);
        setSlider(effect, "Blacks", blacks);
        auto ctx = callOn(in);
        // EXPECT, as ASSERT can't be used in a lambda that returns a value.
        EXPECT_TRUE(effect.processImage(ctx));
        return std::static_pointer_cast<RgbImage>(ctx.outImage);
    };
    const auto lifted = run(100.0f, 0.0f, 0.6f);
    EXPECT_GT(lifted->at(1, 0).g, 0.55f);
    EXPECT_NEAR(lifted->at(1, 0).r, lifted->at(1, 0).b, 1e-6f);
    // A dark picture gets the stronger lift.
    EXPECT_GT(run(100.0f, 0.0f, 0.2f)->at(1, 0).g, lifted->at(1, 0).g + 0.05f);

    const auto crushed = run(0.0f, -100.0f, 0.5f);
    EXPECT_LT(crushed->at(0, 0).g, 0.05f);
    // Deepened blacks saturate the dark colour: its channels spread further apart.
    const auto& c = crushed->at(2, 0);
    // The spread of the input colour is 0.2 / 0.55, about 0.36. Dividing by the channel sum takes
    // the darkening itself out of the comparison.
    EXPECT_GT((c.r - c.b) / (c.r + c.g + c.b), (0.3f - 0.1f) / 0.55f);
}

TEST(BlackWhiteEffect, RealPhoto) {
    VUSK_REQUIRE_TESTDATA(path, "photos/immich_curie_portrait.jpg");
    const auto in = test::loadPhoto(path.string(), 512);
    BlackWhiteEffect effect;
    effect.setContext(previewContext(in));
    setSlider(effect, "Whites", 40.0f);
    setSlider(effect, "Blacks", -40.0f);
    auto ctx = callOn(in);
    ASSERT_TRUE(effect.processImageWrapper(ctx));
    EXPECT_GT(effect.luminanceLevel(), 0.0f);
    EXPECT_LT(effect.luminanceLevel(), 1.0f);
    std::size_t darker = 0, brighter = 0;
    for (std::size_t i = 0; i < in->area(); ++i) {
        const auto& a = in->data()[i];
        const auto& b = ctx.outImage->data()[i];
        // A NaN would make the comparisons below false and go unnoticed in the counts.
        ASSERT_TRUE(std::isfinite(b.r) && std::isfinite(b.g) && std::isfinite(b.b));
        const float la = 0.299f * a.r + 0.587f * a.g + 0.114f * a.b;
        const float lb = 0.299f * b.r + 0.587f * b.g + 0.114f * b.b;
        // Only moves of more than 0.001 count, and only for tones near the end that the slider
        // works on; one such pixel per end is enough to pass.
        if (la < 0.15f && lb < la - 1e-3f) ++darker;
        if (la > 0.6f && la < 0.9f && lb > la + 1e-3f) ++brighter;
    }
    EXPECT_GT(darker, 0u);
    EXPECT_GT(brighter, 0u);
}

}  // namespace
}  // namespace vusk
