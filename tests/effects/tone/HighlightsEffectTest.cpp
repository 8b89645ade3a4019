/*
 * Runs HighlightsEffect on small synthetic images and checks its pixels, its cache sizes and how
 * many maps it computes. Two images matter in a run: the developed one, which reaches the effect
 * through its context, and the input, whose pixels are adjusted; several tests make them differ on
 * purpose. Caches and counts belong to the engine of one effect object, so the tests build fresh
 * effects, and repeated runs on the same object show what was kept. Context and sliders are set
 * before a run.
 */
#include "common/WorkCountsOf.h"
#include "effects/tone/HighlightsEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "effects/EffectTestImages.h"
#include "filters/DevelopToneBase.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::makeImage;
using test::previewContext;
using test::RgbImage;
using test::setSlider;

// Coloured shadows on the left, coloured highlights up to 1 on the right.
std::shared_ptr<RgbImage> scene(int w = 48, int h = 32) {
    // The width must be at least 2, since t divides by w - 1. From left to right red goes from
    // 0.05 to 1, green from 0.04 to 0.84 and blue from 0.03 to 0.53, with 0.01 more blue in odd
    // rows. No channel reaches 0, which the ratio test relies on when it divides by these pixels.
    return makeImage(w, h, [=](int x, int y) {
        const float t = float(x) / float(w - 1);
        return PixelRGB<float>{0.05f + 0.95f * t, 0.04f + 0.8f * t * t, 0.03f + 0.5f * t + 0.01f * float(y % 2)};
    });
}

// A run of effect on a region of input; the output starts as a marker colour.
std::shared_ptr<RgbImage> runOn(HighlightsEffect& effect, const std::shared_ptr<const RgbImage>& input,
                                _Rect<int> region) {
    // The marker -9 lies far outside the values of scene(), so a pixel left unwritten cannot pass
    // for a copied or adjusted one.
    auto output = makeImage(input->width(), input->height(), PixelRGB<float>(-9.0f));
    EffectCallContext ctx(input, output, nullptr, region, nullptr, nullptr);
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(effect.processImageWrapper(ctx));
    EXPECT_FALSE(ctx.inThumbnail);  // the caller's context is left as it was
    return output;
}

std::shared_ptr<RgbImage> run(HighlightsEffect& effect, const std::shared_ptr<const RgbImage>& input) {
    return runOn(effect, input, input->rect());
}

// The effect in a caching preview pass over developed.
std::unique_ptr<HighlightsEffect> effectOver(const std::shared_ptr<const RgbImage>& developed, float highlights,
                                             float shadows) {
    auto effect = std::make_unique<HighlightsEffect>();
    effect->setContext(previewContext(developed));
    setSlider(*effect, "Highlights", highlights);
    setSlider(*effect, "Shadows", shadows);
    return effect;
}

TEST(HighlightsEffect, MadeByTheFactoryWithItsTwoSliders) {
    const auto effect = EffectFactory::instance().makeEffectWithID("VUSKHighlightsEffect", nullptr);
    ASSERT_TRUE(std::dynamic_pointer_cast<HighlightsEffect>(effect));
    // This has to stop the test on failure, as the lines below index the list.
    ASSERT_EQ(effect->parameters().size(), 2u);
    EXPECT_EQ(effect->parameters()[0].name(), "Highlights");
    EXPECT_EQ(effect->parameters()[1].name(), "Shadows");
}

TEST(HighlightsEffect, BothSlidersAtZeroCopyTheInputAndTouchNoCache) {
    const auto in = scene();
    auto effect = effectOver(scene(48, 32), 0.0f, 0.0f);
    const auto out = run(*effect, in);
    // The comparison is exact: with both amounts at zero not even a rounding difference is
    // accepted.
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(out->data()[i], in->data()[i]) << i;
    EXPECT_EQ(test::computations(&effect->engine()), 0u);
    EXPECT_EQ(effect->engine().highlightsCache().size(), 0u);
}

TEST(HighlightsEffect, AmountsOfOneRegionShareTheMapsAndAnotherSizeMisses) {
    const auto in = scene();
    auto effect = effectOver(in, 40.0f, -30.0f);
    run(*effect, in);
    // Both amounts change sign here, yet the count has to stay at 2. The first caching pass must
    // therefore already have kept what the opposite signs need.
    setSlider(*effect, "Highlights", -70.0f);
    setSlider(*effect, "Shadows", 90.0f);
    run(*effect, in);
    EXPECT_EQ(test::computations(&effect->engine()), 2u);  // one highlights and one shadows computation

    // The same region of an input of another size.
    const auto larger = scene(64, 32);
    effect->setContext(previewContext(larger));
    // The region stays 48 x 32 while the image is now 64 x 32. One more computation of each kind
    // takes the count from 2 to 4, and the earlier entries remain beside the new ones, hence two
    // in each cache.
    runOn(*effect, larger, in->rect());
    EXPECT_EQ(test::computations(&effect->engine()), 4u);
    EXPECT_EQ(effect->engine().highlightsCache().size(), 2u);
    EXPECT_EQ(effect->engine().shadowsCache().size(), 2u);

    effect->clearCache();
    EXPECT_EQ(effect->engine().highlightsCache().size(), 0u);
    EXPECT_EQ(effect->engine().shadowsCache().size(), 0u);
}

TEST(HighlightsEffect, UncachedRunsComputeEveryTimeAndKeepNothing) {
    struct Case {
        const char* name;
        bool exportMode;
        bool useCache;
    };
    const Case cases[] = {{"export", true, true}, {"caching off", false, false}};
    const auto in = scene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto effect = effectOver(in, -50.0f, 50.0f);
        auto context = previewContext(in);
        context->exportMode = c.exportMode;
        context->useCache = c.useCache;
        // Replaces the context that effectOver set, before the first run, so nothing can have been
        // cached under the earlier one.
        effect->setContext(context);
        const auto first = run(*effect, in);
        const auto second = run(*effect, in);
        // Two runs with one highlights and one shadows computation each make 4. If the first run
        // had left its maps behind, the second would add nothing and the count would be 2.
        EXPECT_EQ(test::computations(&effect->engine()), 4u);
        EXPECT_EQ(effect->engine().highlightsCache().size(), 0u);
        EXPECT_EQ(effect->engine().shadowsCache().size(), 0u);
        for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(first->data()[i], second->data()[i]) << i;
    }
}

TEST(HighlightsEffect, AnExportRunGivesWhatTheCachingPassGives) {
    // Without a cache only the map of each amount's sign is made; zero
    // amounts read the negative one.
    struct Case {
        float highlights, shadows;
    };
    const Case cases[] = {{60.0f, -40.0f}, {-60.0f, 50.0f}, {0.0f, 80.0f}, {-30.0f, 0.0f}, {100.0f, 100.0f}};
    const auto in = scene();
    const auto developed = scene(48, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.highlights << ", " << c.shadows);
        auto cached = effectOver(developed, c.highlights, c.shadows);
        // A second effect with the same image and amounts, differing only in exportMode. Its own
        // engine keeps it from reading maps that the caching run stored.
        auto exported = effectOver(developed, c.highlights, c.shadows);
        auto context = previewContext(developed);
        context->exportMode = true;
        exported->setContext(context);
        const auto want = run(*cached, in);
        const auto got = run(*exported, in);
        for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(got->data()[i], want->data()[i]) << i;
    }
}

// Full highlights on the developed image itself gives the highlights pass.
TEST(HighlightsEffect, FullHighlightsOnTheDevelopedImageIsTheHighlightsPass) {
    const auto developed = scene();
    auto effect = effectOver(developed, -100.0f, 0.0f);
    const auto out = run(*effect, developed);

    DevelopToneBase tone;
    // The effect's slider value -100 corresponds to -1 in these settings.
    tone.settings.highlights = -1.0f;
    // The pass changes this copy in place; developed must stay as it was, because it is still
    // needed to measure the change.
    auto pass = developed->copy();
    tone.applyHighlights(pass, 1.5f * DevelopToneBase::maxLevel(&developed->data()->r, developed->area()), 1.0f, false);
    float changed = 0.0f;
    for (std::size_t i = 0; i < developed->area(); ++i) {
        test::expectPixelNear(out->data()[i], pass->data()[i], 2e-4f);
        changed = std::max(changed, std::fabs(pass->data()[i].r - developed->data()[i].r));
    }
    EXPECT_GT(changed, 0.01f);  // the pass does something on this scene
}

TEST(HighlightsEffect, HighlightRatiosLoseChromaOnlyWhereTheInputIsLessSaturated) {
    const auto developed = scene();
    auto effect = effectOver(developed, 100.0f, 0.0f);
    const auto onDeveloped = run(*effect, developed);

    // More saturated than the developed image (blue pulled down): the same
    // per-channel ratios.
    const auto vivid = makeImage(developed->width(), developed->height(), [&](int x, int y) {
        PixelRGB<float> p = developed->at(x, y);
        // Halving blue widens the gap between the channels: the left edge of an even row goes from
        // (0.05, 0.04, 0.03) to (0.05, 0.04, 0.015).
        p.b *= 0.5f;
        return p;
    });
    const auto onVivid = run(*effect, vivid);
    for (std::size_t i = 0; i < developed->area(); ++i) {
        const PixelRGB<float> d = developed->data()[i], v = vivid->data()[i];
        const PixelRGB<float> q = onDeveloped->data()[i];
        // The expected pixel is the gain measured on the developed image, q / d, applied to the
        // vivid one. If blue went from 0.40 to 0.44 there, the gain is 1.1, and a vivid blue of
        // 0.20 has to become 0.22.
        test::expectPixelNear(onVivid->data()[i], PixelRGB<float>(q.r / d.r * v.r, q.g / d.g * v.g, q.b / d.b * v.b),
                              1e-5f);
    }

    // Grey over a coloured developed image: the ratios are all but grey, so
    // the pixel stays grey.
    const auto grey = makeImage(developed->width(), developed->height(), PixelRGB<float>(0.6f));
    const auto onGrey = run(*effect, grey);
    for (std::size_t i = 0; i < grey->area(); ++i) {
        const PixelRGB<float> p = onGrey->data()[i];
        // Only the channels are compared with each other; how bright the grey becomes is left
        // open.
        ASSERT_NEAR(p.r, p.g, 1e-4f) << i;
        ASSERT_NEAR(p.b, p.g, 1e-4f) << i;
    }
}

TEST(HighlightsEffect, ShadowGainsKeepTheirSides) {
    const auto developed = scene();
    // A white input row over the developed image: darkening shadows fade out
    // completely at luma 1, brightening ones never go below the input.
    const auto in = makeImage(developed->width(), developed->height(),
                              [&](int x, int y) { return y == 0 ? PixelRGB<float>(1.0f) : developed->at(x, y); });
    auto darken = effectOver(developed, 0.0f, -100.0f);
    const auto dark = run(*darken, in);
    auto lift = effectOver(developed, 0.0f, 100.0f);
    const auto lifted = run(*lift, in);
    for (int x = 0; x < in->width(); ++x) test::expectPixelNear(dark->at(x, 0), PixelRGB<float>(1.0f), 1e-6f);
    float gained = 0.0f;
    for (std::size_t i = 0; i < in->area(); ++i) {
        // Green stands for the pixel here. The bound has no tolerance, so a gain even slightly
        // below 1 fails.
        ASSERT_GE(lifted->data()[i].g, in->data()[i].g) << i;
        gained = std::max(gained, lifted->data()[i].g - in->data()[i].g);
    }
    // Without this an effect that returns its input would satisfy the loop above.
    EXPECT_GT(gained, 0.01f);
}

TEST(HighlightsEffect, RunsWithoutAContextOrSourceImage) {
    const auto in = scene();
    HighlightsEffect effect;
    setSlider(effect, "Highlights", -60.0f);
    // The empty region adds a second unusual condition to the absent context; the run must still
    // report success.
    const auto out = runOn(effect, in, {0, 0, 0, 0});
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_TRUE(std::isfinite(out->data()[i].r)) << i;
    EXPECT_EQ(effect.engine().highlightsCache().size(), 0u);  // no context: nothing kept
}

}  // namespace
}  // namespace vusk
